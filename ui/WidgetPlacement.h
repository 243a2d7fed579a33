#pragma once
// A top-level window's placement as the settings read and write it: outer edges and size,
// and whether it is maximized.

#include "settings/Settings.h"

#include <QWidget>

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
    void SetWidth(int value) override { fWindow->resize(value - (Width() - fWindow->width()), fWindow->height()); }
    void SetHeight(int value) override { fWindow->resize(fWindow->width(), value - (Height() - fWindow->height())); }
    bool Maximized() const override { return fWindow->isMaximized() || (fWindow->windowState() & Qt::WindowMaximized); }
    void SetMaximized(bool value) override
    {
        Qt::WindowStates s = fWindow->windowState();
        fWindow->setWindowState(value ? (s | Qt::WindowMaximized) : (s & ~Qt::WindowMaximized));
    }

private:
    QWidget* fWindow;
};
