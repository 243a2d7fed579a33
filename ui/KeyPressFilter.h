#pragma once
// Gives an edit a key-press handler that sees each typed character and may swallow it by
// setting it to the null character. Clipboard and editing shortcuts reach the handler as the
// control character that the keyboard types for them (Ctrl+V and Shift+Insert as 0x16, Ctrl+C
// as 0x03, ...), whatever text the platform attached to the event. Keys that move the focus or
// answer the dialog (Tab, Enter, Esc) and the Delete key are not characters and pass untouched.

#include <QObject>

#include <functional>

class QChar;

class TKeyPressFilter : public QObject {
    Q_OBJECT

public:
    using THandler = std::function<void(QChar& Key)>;

    // Installs itself on `edit` and lives as its child.
    TKeyPressFilter(QObject* edit, THandler handler);

    // The character a key event types, or the null character when it types none.
    static QChar TypedCharacter(const class QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Passes(QChar key) const;

    THandler fHandler;
};
