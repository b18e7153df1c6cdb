// A top-level window whose layout, captions and texts come from a form resource.
#pragma once

#include "published.h"
#include "tcomponent.h"

#include <QWidget>

#include <vector>

class TControl;

enum class TPosition
{
    poDesigned,
    poDefault,
    poScreenCenter
};

class TForm : public QWidget, public TComponent
{
public:
    explicit TForm(TComponent* AOwner);

    // Shows the window where its Position puts it.
    void Show();
    // Hides the window before its owner destroys it.
    void BeforeDestruction() override;

    TPosition Position() const { return position_; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    int TextHeight() const { return textHeight_; }
    bool OldCreateOrder() const { return oldCreateOrder_; }

    bool SetProperty(const std::string& name, const FormValue& value) override;

protected:
    // Loads the form resource named after the class in capitals ("TFORM1" for TForm1):
    // sets the form's properties, creates its components with the form as owner and
    // parent, stores each into its published field and binds events to published methods.
    // Throws EResNotFound when the resource is missing and EReadError when it does not
    // fit the class; nothing is bound lazily.
    void InitInheritedComponent(const TPublished& published);

private:
    bool SetFontProperty(const std::string& name, const FormValue& value);
    std::vector<TControl*> ControlsInTabOrder() const;
    void ApplyTabOrder();

    TPosition position_ = TPosition::poDesigned;
    QPoint designedPos_;
    int pixelsPerInch_ = 96;
    int textHeight_ = 0;
    bool oldCreateOrder_ = false;
};
