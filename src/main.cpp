/*
 * Shows one label as the window and runs the Qt event loop.
 */
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("MUREL"));
    label.setWindowTitle(QStringLiteral("MUREL"));
    label.show();
    return app.exec();
}
