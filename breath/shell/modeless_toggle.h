#pragma once
// A modeless dialog that lives from its first use to the end of the main
// window and is hidden and shown again by one command: the first use creates
// and shows it, later uses hide it (keeping where it was) or restore it there.
#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/window_placement.h"

class ModelessToggle {
  public:
    // Returns true when the dialog was created by this call.
    bool Toggle(const std::function<QWidget*()>& create) {
        if (dialog_ == nullptr) {
            dialog_ = create();
            dialog_->show();
            TakeKeyboard(*dialog_);
            visible_ = true;
            return true;
        }
        if (visible_) {
            placement_ = dialog_->saveGeometry();
            dialog_->hide();
            visible_ = false;
        } else {
            dialog_->restoreGeometry(placement_);
            dialog_->show();
            TakeKeyboard(*dialog_);
            visible_ = true;
        }
        return false;
    }
    QWidget* dialog() const { return dialog_.data(); }
    bool visible() const { return visible_; }
    void Destroy() {
        delete dialog_.data();
        visible_ = false;
    }

  private:
    QPointer<QWidget> dialog_;
    bool visible_ = false;
    QByteArray placement_;
};
