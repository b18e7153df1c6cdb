#include "forms/form_loader.h"

#include "forms/exceptions.h"
#include "forms/form_stream.h"
#include "forms/property_values.h"
#include "forms/resources.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// Properties a resource may hold that have no effect on this platform.
constexpr std::string_view acceptedWithoutEffect[] = {
    "PixelsPerInch",  // the toolkit scales the layout to each screen's density itself
    "TextHeight",     // text is measured in the font actually found, not a stored height
    "OldCreateOrder", // forms here have no OnCreate or OnDestroy events to order
    "ImeName",        // the desktop chooses the input method; none is named per control
};

bool IsAcceptedWithoutEffect(const std::string& name)
{
    return std::find(std::begin(acceptedWithoutEffect), std::end(acceptedWithoutEffect), name) !=
           std::end(acceptedWithoutEffect);
}

TNotifyEvent PublishedHandler(const TPublished& published, const std::string& name)
{
    const TNotifyEvent* method = published.FindMethod(name);
    if (method == nullptr)
        throw EReadError(published.ClassName() + " has no published method " + name);
    return *method;
}

// Sets one property; false when the component's class has no such property.
bool SetPropertyOrEvent(TComponent& component, const FormProperty& p, const TPublished& published)
{
    if (p.name.starts_with("On"))
        return component.SetEvent(p.name, PublishedHandler(published, IdentValue(p.value)));
    return component.SetProperty(p.name, p.value) || IsAcceptedWithoutEffect(p.name);
}

// Sets every property of `object` on `component`, in the resource's order.
void ApplyProperties(TComponent& component, const FormObject& object, const TPublished& published,
                     const std::string& resource)
{
    for (const FormProperty& p : object.properties) {
        bool known = false;
        try {
            known = SetPropertyOrEvent(component, p, published);
        } catch (const EReadError& e) {
            ThrowReadError(resource, p.line, object.name + "." + p.name + ": " + e.what());
        }
        if (!known)
            ThrowReadError(resource, p.line, "unknown property " + object.name + "." + p.name);
    }
}

TComponent& CreateComponent(TComponent& form, QWidget& window, const FormObject& object,
                            const TPublished& published, const std::string& resource)
{
    const TPublished::ComponentClass* make = published.FindClass(object.className);
    if (make == nullptr)
        ThrowReadError(resource, object.line, "unknown class " + object.className);
    TComponent& component = (*make)(form, window);
    component.SetName(object.name);
    switch (published.StoreField(object.name, component)) {
    case TPublished::Store::NoField:
        ThrowReadError(resource, object.line,
                       published.ClassName() + " has no published field " + object.name);
    case TPublished::Store::WrongClass:
        ThrowReadError(resource, object.line,
                       "field " + object.name + " is not of class " + object.className);
    case TPublished::Store::Stored:
        break;
    }
    return component;
}

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

void LoadForm(TComponent& form, QWidget& window, const TPublished& published)
{
    const std::string resource = UpperCase(published.ClassName());
    const FormStream stream = ReadFormStream(LoadResource(resource), resource);
    if (stream.form.className != published.ClassName())
        ThrowReadError(resource, stream.form.line,
                       "form of class " + stream.form.className + " where " +
                           published.ClassName() + " was expected");
    form.SetName(stream.form.name);
    ApplyProperties(form, stream.form, published, resource);
    for (const FormObject& object : stream.components)
        ApplyProperties(CreateComponent(form, window, object, published, resource), object,
                        published, resource);
}
