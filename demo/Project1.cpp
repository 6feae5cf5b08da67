// Project1: the demonstration program. With --walkthrough DIR it drives its window
// off screen through the demonstration's cases and saves a picture of each step.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "Unit1.h"
#include "Walkthrough.h"

int main(int argc, char** argv) {
  QString walkDir;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--walkthrough") == 0) walkDir = QString::fromLocal8Bit(argv[i + 1]);
  if (!walkDir.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  try {
    TForm1 form;
    form.show();
    if (walkDir.isEmpty()) return app.exec();
    int failed = RunWalkthrough(form, walkDir);
    std::printf("%s: pictures and messages.txt in %s\n",
                failed ? "walkthrough FAILED" : "walkthrough passed", qPrintable(walkDir));
    return failed ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Project1: %s\n", e.what());
    return 2;
  }
}
