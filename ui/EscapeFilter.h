#pragma once
// Esc for the frame wherever the focus is: an application-wide filter, since a result window's
// grid or another widget in the frame would keep the key for itself while the program waits on
// the server or a save. A dialog or an open menu keeps its own Esc: the key is not looked at then.

#include <QObject>

#include <functional>

class QWidget;

class EscapeFilter final : public QObject {
public:
    // `onEscape` gets whether the key went to `frame`'s window or a widget in it, and answers
    // whether it used the key (nothing else then sees it).
    EscapeFilter(QWidget* frame, std::function<bool(bool inFrame)> onEscape);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InFrame(QObject* watched) const;

    QWidget* fFrame;
    std::function<bool(bool inFrame)> fOnEscape;
};
