#pragma once
// A top-level window's placement as the settings read and write it: outer edges and size,
// and whether it is maximized.

#include "settings/Settings.h"

#include <QEvent>
#include <QWidget>

// Until a window has been shown its frame is not known (frameGeometry() is geometry()), so an
// outer size asked for then would be applied as the client size and the window would grow by
// its frame at every run. The outer size is remembered and applied again once the window shows
// with its frame.
class PendingOuterSize final : public QObject {
public:
    static PendingOuterSize* For(QWidget* window)
    {
        for (QObject* child : window->children())
            if (auto* pending = dynamic_cast<PendingOuterSize*>(child))
                return pending;
        return new PendingOuterSize(window);
    }
    int width = -1;
    int height = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            const int extraW = fWindow->frameGeometry().width() - fWindow->width();
            const int extraH = fWindow->frameGeometry().height() - fWindow->height();
            if (!fWindow->isMaximized() && !fWindow->isFullScreen())
                fWindow->resize(width >= 0 ? width - extraW : fWindow->width(),
                                height >= 0 ? height - extraH : fWindow->height());
            fWindow->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    explicit PendingOuterSize(QWidget* window) : QObject(window), fWindow(window) { window->installEventFilter(this); }
    QWidget* fWindow;
};

class WidgetPlacement final : public IWindowPlacement {
public:
    explicit WidgetPlacement(QWidget* window) : fWindow(window) {}
    int Left() const override { return fWindow->frameGeometry().left(); }
    int Top() const override { return fWindow->frameGeometry().top(); }
    int Width() const override { return fWindow->frameGeometry().width(); }
    int Height() const override { return fWindow->frameGeometry().height(); }
    void SetLeft(int value) override { fWindow->move(value, Top()); }
    void SetTop(int value) override { fWindow->move(Left(), value); }
    // Outer sizes become client sizes by taking off what the window manager's frame adds.
    // Setting the current value changes nothing (a key missing from the settings file).
    void SetWidth(int value) override
    {
        if (value == Width())
            return;
        fWindow->resize(value - (Width() - fWindow->width()), fWindow->height());
        if (!fWindow->isVisible())
            PendingOuterSize::For(fWindow)->width = value;
    }
    void SetHeight(int value) override
    {
        if (value == Height())
            return;
        fWindow->resize(fWindow->width(), value - (Height() - fWindow->height()));
        if (!fWindow->isVisible())
            PendingOuterSize::For(fWindow)->height = value;
    }
    bool Maximized() const override { return fWindow->isMaximized() || (fWindow->windowState() & Qt::WindowMaximized); }
    void SetMaximized(bool value) override
    {
        Qt::WindowStates s = fWindow->windowState();
        fWindow->setWindowState(value ? (s | Qt::WindowMaximized) : (s & ~Qt::WindowMaximized));
    }

private:
    QWidget* fWindow;
};
