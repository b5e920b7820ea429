/*
 * Registers Wine's Tahoma files with Qt's font database and keeps the family they report as the
 * window's font; DejaVu Sans stays when neither file exists or loads.
 */
#include "fonts.h"

#include <QFileInfo>
#include <QFontDatabase>

namespace kalibr::platform {
namespace {
QString& uiFamily() {
    static QString family = QStringLiteral("DejaVu Sans");
    return family;
}
} // namespace

// Later calls return at once, so the files are never added twice.
void installFonts() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Wine installs its fonts outside fontconfig's folders, so they are added by file.
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        if (!QFileInfo::exists(QString::fromLatin1(path)))
            continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // The bold file comes second, so its family, when it loads, is the one kept.
        if (!families.isEmpty())
            uiFamily() = families.constFirst();
    }
}

QString uiFontFamily() {
    return uiFamily();
}

QString stickerFontFamily() {
    return QStringLiteral("Liberation Mono");
}

} // namespace kalibr::platform
