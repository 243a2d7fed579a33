/*
 * Sees the events of the whole application, picks out presses of Esc and hands them to one
 * callback, whose answer decides whether the press still goes on to its receiver.
 */
#include "ui/EscapeFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

EscapeFilter::EscapeFilter(QWidget* frame, std::function<bool(bool inFrame)> onEscape)
    : QObject(frame), fFrame(frame), fOnEscape(std::move(onEscape))
{
    qApp->installEventFilter(this);
}

bool EscapeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape ||
        QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    return fOnEscape(InFrame(watched));
}

bool EscapeFilter::InFrame(QObject* watched) const
{
    // A key reaches the frame's window first, then the widget with the focus.
    if (watched == fFrame->windowHandle())
        return true;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A separate top-level window owned by the frame is its own window(), so a key there counts as
    // outside.
    return widget && widget->window() == fFrame;
}
