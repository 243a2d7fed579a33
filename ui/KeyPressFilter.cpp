/*
 * Stands before an edit as an event filter and lets a handler judge what is typed. A key press is
 * reduced to one character by TypedCharacter and judged by Passes; returning true from eventFilter
 * keeps the event from the edit. Text committed by an input method goes through Passes too, but is
 * trimmed rather than stopped.
 */
#include "ui/KeyPressFilter.h"

#include "platform/Dialogs.h"

#include <QChar>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>

TKeyPressFilter::TKeyPressFilter(QObject* edit, THandler handler) : QObject(edit), fHandler(std::move(handler))
{
    edit->installEventFilter(this);
}

QChar TKeyPressFilter::TypedCharacter(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return QChar();
    case Qt::Key_Backspace:
        return QChar(8);
    default:
        break;
    }
    if (event.matches(QKeySequence::Paste) || (event.key() == Qt::Key_Insert && (event.modifiers() & Qt::ShiftModifier)))
        return QChar(0x16);
    const Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl+A to Ctrl+Z give 1 to 26, so Ctrl+C gives 3. Ctrl together with Alt, as AltGr may be
    // reported, fails the equality and keeps its text.
    if (mods == Qt::ControlModifier && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return QChar(event.key() - Qt::Key_A + 1);
    const QString text = event.text();
    return text.isEmpty() ? QChar() : text.front();
}

bool TKeyPressFilter::Passes(QChar key) const
{
    if (!fHandler)
        return true;
    // Stays false if the handler throws, so a failing handler refuses the character. The handler
    // works on a copy: only whether it nulled the key counts.
    bool passes = false;
    Guarded([&] {
        fHandler(key);
        passes = !key.isNull();
    });
    return passes;
}

bool TKeyPressFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto& keyEvent = static_cast<const QKeyEvent&>(*event);
        const QChar typed = TypedCharacter(keyEvent);
        if (typed.isNull())
            return false;
        // Text of more than one character (a compose sequence) goes in whole or not at all.
        const QString text = keyEvent.text();
        // The comparison leaves out shortcuts mapped to a control character; those are judged by
        // that character alone.
        if (text.size() > 1 && typed == text.front()) {
            for (QChar c : text)
                if (!Passes(c))
                    return true;
            return false;
        }
        return !Passes(typed);
    }
    if (event->type() == QEvent::InputMethod) {
        // Characters an input method commits are typed characters too; the rejected ones are dropped.
        auto& im = static_cast<QInputMethodEvent&>(*event);
        const QString commit = im.commitString();
        if (!commit.isEmpty()) {
            QString kept;
            for (QChar c : commit)
                if (Passes(c))
                    kept += c;
            // The replacement range is handed back unchanged, since setCommitString would
            // otherwise reset it to zero.
            if (kept != commit)
                im.setCommitString(kept, im.replacementStart(), im.replacementLength());
        }
    }
    return QObject::eventFilter(watched, event);
}
