// One main() for every test program: Qt on the offscreen platform, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

QtMessageHandler gDefaultHandler = nullptr;

// The offscreen platform warns about every window feature it lacks; those lines bury the failures.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (gDefaultHandler)
        gDefaultHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    gDefaultHandler = qInstallMessageHandler(QuietOffscreen);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
