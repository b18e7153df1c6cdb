#include "forms/tform.h"

#include "forms/form_loader.h"
#include "forms/property_values.h"
#include "forms/tcontrol.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// A plain top-level widget is a "client" (a filler over AT-SPI) to assistive technologies;
// a form is their window, named by its caption whatever its state. The toolkit's own name
// of a window depends on its version: Qt 6.4 and 6.8 name a minimized one by its icon text,
// empty unless set, and 6.11 gives none to one whose native window is not made yet.
class FormAccessible : public QAccessibleWidget
{
public:
    explicit FormAccessible(TForm& form) : QAccessibleWidget(&form, QAccessible::Window) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->windowTitle();
        return QAccessibleWidget::text(t);
    }
};

// The toolkit asks each factory by class name, and TForm has no class name of its own
// there, so the factory looks at the object itself.
QAccessibleInterface* MakeFormAccessible(const QString&, QObject* object)
{
    if (auto* form = dynamic_cast<TForm*>(object))
        return new FormAccessible(*form);
    return nullptr;
}

// What the messages of the toolkit went to before DropSizeHintsWarning.
QtMessageHandler passedOn = nullptr;

// Platforms that keep no size hints (offscreen, the framebuffer's) warn at each change of
// them once the window is made; to them the maximum size given back means nothing.
void DropSizeHintsWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text != QLatin1String("This plugin does not support propagateSizeHints()"))
        passedOn(type, context, text);
}

} // namespace

TForm::TForm(TComponent* AOwner) : QWidget(nullptr), TComponent(AOwner)
{
    static const bool accessibleAsWindow = (QAccessible::installFactory(MakeFormAccessible), true);
    (void)accessibleAsWindow;
}

TForm::~TForm()
{
    // What the form's own class did at its end (a script's last writes) is out before the
    // window goes: its destruction waits on the display, which may have stopped answering.
    std::fflush(nullptr);
    DestroyComponents();
}

void TForm::LoadFormResource(const TPublished& published)
{
    LoadForm(*this, *this, published);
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
            CentreOn(s->geometry());
    } else {
        move(designedPos_);
    }
    // With no control chosen yet, the first in tab order gets the focus once the window is active.
    if (focusWidget() == nullptr)
        if (const std::vector<TControl*> controls = ControlsInTabOrder(); !controls.empty())
            controls.front()->Widget().setFocus();
    ShowNoLargerThanTheDesktop();
}

// The toolkit's options -geometry and -qwindowgeometry size the first window shown, within
// its maximum size, which is held for that moment to the desktop's room, or to the form's
// own size where that is larger. Beyond it the window's picture (4 bytes a pixel, 1.6 GB for
// 20000x20000) would take memory to no use, and where an address-space limit refuses it,
// the toolkit paints with no picture and crashes.
void TForm::ShowNoLargerThanTheDesktop()
{
    const QSize most = maximumSize();
    if (const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen())
        setMaximumSize(most.boundedTo(s->availableVirtualSize().expandedTo(size())));
    show();
    passedOn = qInstallMessageHandler(DropSizeHintsWarning);
    setMaximumSize(most);
    qInstallMessageHandler(passedOn);
}

// Centres the frame where the window manager tells its size before mapping. Elsewhere the
// client area is centred, the frame being unknown until the window is shown; a manager
// that frames the window later then has the frame centred by one move.
void TForm::CentreOn(const QRect& area)
{
    auto centre = [this, area](const QMargins& frame) {
        QRect outer(QPoint(), size().grownBy(frame));
        outer.moveCenter(area.center());
        setGeometry(outer.marginsRemoved(frame)); // the geometry of the client area
    };
    centre(RequestFrameExtents(*this, std::move(frameQuery_), centre).value_or(QMargins()));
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
    } else if (name == "Position") {
        position_ = EnumValue<TPosition>(value, {{"poDesigned", TPosition::poDesigned},
                                                 {"poScreenCenter", TPosition::poScreenCenter}});
        if (position_ == TPosition::poScreenCenter)
            frameQuery_ = FrameQuery::Ask(); // answered while the rest of the form is built
    } else if (name.starts_with("Font."))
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
    else if (name == "Font.Height") // in pixels, whatever the sign
        f.setPixelSize(std::max(1, std::abs(IntValue(value, -maxCoordinate, maxCoordinate))));
    else if (name == "Font.Charset")
        EnumValue<int>(value, {{"DEFAULT_CHARSET", 0}}); // Qt picks fonts per script
    else if (name == "Font.Color") {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, p.color(ColorValue(value)));
        setPalette(p);
    } else if (name == "Font.Style") {
        const std::vector<std::string>& styles = SetValue(value);
        for (const std::string& style : styles)
            if (style != "fsBold" && style != "fsItalic" && style != "fsUnderline" &&
                style != "fsStrikeOut")
                throw EReadError("unknown value " + style);
        auto has = [&](const char* style) {
            return std::find(styles.begin(), styles.end(), style) != styles.end();
        };
        f.setBold(has("fsBold"));
        f.setItalic(has("fsItalic"));
        f.setUnderline(has("fsUnderline"));
        f.setStrikeOut(has("fsStrikeOut"));
    } else
        return false;
    setFont(f);
    if (IsMainFormInTheMaking())
        QApplication::setFont(f);
    return true;
}

// The main form's font is the application's default font. Set before any control is made,
// it is the only font the toolkit resolves at start-up: otherwise each control would first
// lay out its text in the toolkit's own default font and then again in the form's, and
// a family that is not installed (the form asks for Tahoma) costs a fallback search each
// time. Dialogs the application shows (the exception message box) use it too.
bool TForm::IsMainFormInTheMaking() const
{
    return Owner() != nullptr && Owner()->NextFormIsMain();
}
