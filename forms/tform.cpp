#include "tform.h"

#include "property_values.h"
#include "resources.h"
#include "tbutton.h"
#include "tmemo.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cctype>

namespace {

constexpr int maxCoordinate = 32767;

std::unique_ptr<TControl> CreateControl(const std::string& className, TComponent* owner,
                                        QWidget* parent)
{
    if (className == "TMemo")
        return std::make_unique<TMemo>(owner, parent);
    if (className == "TButton")
        return std::make_unique<TButton>(owner, parent);
    return nullptr;
}

bool IsEventName(const std::string& name)
{
    return name.rfind("On", 0) == 0;
}

TNotifyEvent PublishedHandler(const TPublished& published, const std::string& name)
{
    const TNotifyEvent* method = published.FindMethod(name);
    if (method == nullptr)
        throw EReadError(published.ClassName() + " has no published method " + name);
    return *method;
}

// Sets one property; false when the component's class has no such property.
bool SetOne(TComponent& component, const FormObject& object, const FormProperty& p,
            const TPublished& published, const std::string& resource)
{
    try {
        if (IsEventName(p.name))
            return component.SetEvent(p.name, PublishedHandler(published, IdentValue(p.value)));
        return component.SetProperty(p.name, p.value);
    } catch (const EReadError& e) {
        ThrowReadError(resource, p.line, object.name + "." + p.name + ": " + e.what());
    }
}

// Sets every property of `object` on `component`, in the resource's order.
void ApplyProperties(TComponent& component, const FormObject& object, const TPublished& published,
                     const std::string& resource)
{
    for (const FormProperty& p : object.properties)
        if (!SetOne(component, object, p, published, resource))
            ThrowReadError(resource, p.line, "unknown property " + object.name + "." + p.name);
}

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

TForm::TForm(TComponent* AOwner) : QWidget(nullptr), TComponent(AOwner) {}

void TForm::InitInheritedComponent(const TPublished& published)
{
    const std::string resource = UpperCase(published.ClassName());
    const FormStream stream = ReadFormStream(LoadResource(resource), resource);
    if (stream.form.className != published.ClassName())
        ThrowReadError(resource, stream.form.line,
                       "form of class " + stream.form.className + " where " +
                           published.ClassName() + " was expected");
    SetName(stream.form.name);
    ApplyProperties(*this, stream.form, published, resource);

    for (const FormObject& object : stream.components) {
        std::unique_ptr<TControl> control = CreateControl(object.className, this, this);
        if (!control)
            ThrowReadError(resource, object.line, "unknown class " + object.className);
        control->SetName(object.name);
        TControl& placed = static_cast<TControl&>(*InsertComponent(std::move(control)));
        switch (published.StoreField(object.name, &placed)) {
        case TPublished::Store::NoField:
            ThrowReadError(resource, object.line,
                           published.ClassName() + " has no published field " + object.name);
        case TPublished::Store::WrongClass:
            ThrowReadError(resource, object.line,
                           "field " + object.name + " is not of class " + object.className);
        case TPublished::Store::Stored:
            break;
        }
        ApplyProperties(placed, object, published, resource);
    }
    ApplyTabOrder();
}

std::vector<TControl*> TForm::ControlsInTabOrder() const
{
    std::vector<TControl*> controls;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i)))
            controls.push_back(control);
    std::stable_sort(controls.begin(), controls.end(), [](TControl* a, TControl* b) {
        return static_cast<unsigned>(a->TabOrder()) < static_cast<unsigned>(b->TabOrder());
    });
    return controls;
}

void TForm::ApplyTabOrder()
{
    const std::vector<TControl*> controls = ControlsInTabOrder();
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(&controls[i - 1]->Widget(), &controls[i]->Widget());
}

void TForm::Show()
{
    if (position_ == TPosition::poScreenCenter) {
        QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
        if (s != nullptr)
            move(s->geometry().center() - rect().center());
    } else if (position_ == TPosition::poDesigned) {
        move(designedPos_);
    }
    // With no control chosen yet, the first in tab order gets the focus once the window is active.
    if (focusWidget() == nullptr)
        if (const std::vector<TControl*> controls = ControlsInTabOrder(); !controls.empty())
            controls.front()->Widget().setFocus();
    show();
}

void TForm::BeforeDestruction()
{
    hide();
}

bool TForm::SetProperty(const std::string& name, const FormValue& value)
{
    if (name == "Left")
        designedPos_.setX(IntValue(value, -maxCoordinate, maxCoordinate));
    else if (name == "Top")
        designedPos_.setY(IntValue(value, -maxCoordinate, maxCoordinate));
    else if (name == "Caption")
        setWindowTitle(QString::fromStdString(StringValue(value)));
    else if (name == "ClientWidth")
        resize(IntValue(value, 0, maxCoordinate), height());
    else if (name == "ClientHeight")
        resize(width(), IntValue(value, 0, maxCoordinate));
    else if (name == "Color") {
        QPalette p = palette();
        p.setColor(QPalette::Window, p.color(ColorValue(value)));
        setPalette(p);
        setAutoFillBackground(true);
    } else if (name == "Position")
        position_ = EnumValue<TPosition>(value, {{"poDesigned", TPosition::poDesigned},
                                                 {"poDefault", TPosition::poDefault},
                                                 {"poScreenCenter", TPosition::poScreenCenter}});
    else if (name == "PixelsPerInch")
        pixelsPerInch_ = IntValue(value, 1, 10000); // Qt scales logical pixels to the screen
    else if (name == "TextHeight")
        textHeight_ = IntValue(value, 0, maxCoordinate);
    else if (name == "OldCreateOrder")
        oldCreateOrder_ = BoolValue(value);
    else if (name.rfind("Font.", 0) == 0)
        return SetFontProperty(name, value);
    else
        return TComponent::SetProperty(name, value);
    return true;
}

bool TForm::SetFontProperty(const std::string& name, const FormValue& value)
{
    QFont f = font();
    if (name == "Font.Name")
        f.setFamily(QString::fromStdString(StringValue(value)));
    else if (name == "Font.Height") // negative: character height; positive: cell height
        f.setPixelSize(std::max(1, std::abs(IntValue(value, -maxCoordinate, maxCoordinate))));
    else if (name == "Font.Charset")
        EnumValue<int>(value, {{"DEFAULT_CHARSET", 0}}); // Qt picks fonts per script
    else if (name == "Font.Color") {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, p.color(ColorValue(value)));
        setPalette(p);
    } else if (name == "Font.Style") {
        const std::vector<std::string>& styles = SetValue(value);
        auto has = [&](const char* style) {
            return std::find(styles.begin(), styles.end(), style) != styles.end();
        };
        for (const std::string& style : styles)
            if (style != "fsBold" && style != "fsItalic" && style != "fsUnderline" &&
                style != "fsStrikeOut")
                throw EReadError("unknown value " + style);
        f.setBold(has("fsBold"));
        f.setItalic(has("fsItalic"));
        f.setUnderline(has("fsUnderline"));
        f.setStrikeOut(has("fsStrikeOut"));
    } else
        return false;
    setFont(f);
    return true;
}
