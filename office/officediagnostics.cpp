#include "officediagnostics.h"

namespace kalibr::office {

// Defined beside the automation layer, in the program itself: the word-processor plugin takes them
// from there as it takes the layer, so that one set of logging rules governs both.
Q_LOGGING_CATEGORY(lcOffice, "kalibr.office", QtWarningMsg)

QString officeClosedMessage(const QString& officeText) {
    return QStringLiteral("Текстовый редактор LibreOffice закрылся, пока составлялся документ. "
                          "Нажмите «Сформировать документ» ещё раз: редактор будет запущен заново.\n\n"
                          "Сообщение LibreOffice для службы поддержки: ") +
           officeText;
}

} // namespace kalibr::office
