// Takes a screenshot of the main window on each of its four tabs, for the README.
// Run under a real X server (scripts/screenshots.sh starts Xvfb).
#include "app/application.h"
#include "app/tform1.h"
#include "platform/brokenpipe.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    QApplication app(argc, argv);
    kalibr::app::setUpApplication(app);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(outDir);
    kalibr::app::TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    const char* names[] = {"tab-settings", "tab-gsm", "tab-sticker", "tab-certificate"};
    for (int tab = 0; tab < 4; ++tab) {
        form.sPageControl1->setCurrentIndex(tab);
        QTest::qWait(150);
        const QString path = QStringLiteral("%1/%2.png").arg(outDir, QString::fromLatin1(names[tab]));
        if (!form.grab().save(path))
            return 1;
    }
    return 0;
}
