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

QString officeFrozenMessage(const QString& officeText) {
    QString message =
        QStringLiteral("Текстовый редактор LibreOffice перестал отвечать, и программа закрыла его; "
                       "несохранённые документы в нём пропали. Нажмите «Сформировать документ» "
                       "ещё раз: редактор будет запущен заново.");
    if (!officeText.isEmpty())
        message += QStringLiteral("\n\nСообщение LibreOffice для службы поддержки: ") + officeText;
    return message;
}

QString officeLeftMessage(const QString& officeText) {
    QString message = QStringLiteral(
        "Текстовый редактор LibreOffice перестал отвечать. В нём открыты документы, поэтому программа "
        "не закрыла его: дождитесь, пока он снова ответит, и сохраните их, или закройте его сами. "
        "Затем нажмите «Сформировать документ» ещё раз.");
    if (!officeText.isEmpty())
        message += QStringLiteral("\n\nСообщение LibreOffice для службы поддержки: ") + officeText;
    return message;
}

} // namespace kalibr::office
