// The baseline of the start and memory figures: an empty Qt Widgets window the size of the client's,
// probed exactly like the client (MUREL_BENCH=start prints its first painted frame and quits;
// MUREL_BENCH=memory prints its resident set three seconds after that frame).

#include "app/first_frame.h"

#include <QApplication>
#include <QTextStream>
#include <QWidget>

using namespace murel;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.resize(1280, 800);
    const bool memory = qEnvironmentVariable("MUREL_BENCH") == u"memory";
    new FirstFrameWatcher([](QWidget *) { return true; },
                          [memory](qint64 ns) {
                              QTextStream(stdout) << "murel-bench first-frame " << ns << Qt::endl;
                              if (!memory) {
                                  QCoreApplication::exit(0);
                                  return;
                              }
                              QTimer::singleShot(3000, qApp, [] {
                                  QTextStream(stdout) << "murel-bench resident-kb " << benchclock::residentKb() << Qt::endl;
                                  QCoreApplication::exit(0);
                              });
                          });
    window.show();
    return app.exec();
}
