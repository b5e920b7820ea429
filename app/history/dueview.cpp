#include "dueview.h"

#include "certificate/certificate.h"
#include "operations/letters.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "platform/stop.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <thread>

namespace kalibr::app {

namespace {

// Runs work on a thread of its own and hands its result to done on the view's thread, unless the view
// has gone by then.
template <class Result>
void offTheWindowsThread(QObject* owner, std::function<Result()> work, std::function<void(Result)> done) {
    QPointer<QObject> guard(owner);
    std::thread([guard, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<Result>(work());
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [guard, result, done] {
                if (guard)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    }).detach();
}

QString shownDate(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

enum Column { DueOn, DaysLeft, Vrn, Vin, Owner, OwnerAddress, LastCalibration, Station, Notified, ColumnCount };

} // namespace

class DueModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void reset(std::vector<operations::DueVehicle> vehicles) {
        beginResetModel();
        vehicles_ = std::move(vehicles);
        endResetModel();
    }
    const std::vector<operations::DueVehicle>& vehicles() const { return vehicles_; }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(vehicles_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const operations::DueVehicle& v = vehicles_[std::size_t(index.row())];
        if (role == Qt::TextAlignmentRole && index.column() == DaysLeft)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        switch (index.column()) {
        case DueOn:
            return shownDate(v.dueOn);
        case DaysLeft:
            return QString::number(v.daysLeft);
        case Vrn:
            // A changed plate with the old one: a reason to look at the vehicle.
            return v.previousVrn.isEmpty() ? v.vrn : QStringLiteral("%1 (был %2)").arg(v.vrn, v.previousVrn);
        case Vin:
            return v.vin;
        case Owner:
            return v.owner;
        case OwnerAddress:
            return v.ownerAddress;
        case LastCalibration:
            return shownDate(v.lastCalibratedAt.date());
        case Station:
            return v.station;
        case Notified:
            return v.notifiedOn.isValid() ? QStringLiteral("уведомлён %1").arg(shownDate(v.notifiedOn)) : QString();
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const captions[] = {"Срок",     "Осталось дней", "Госномер",   "VIN",       "Владелец",
                                               "Адрес владельца", "Последняя калибровка", "Станция", "Уведомлён"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
            return QString::fromUtf8(captions[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<operations::DueVehicle> vehicles_;
};

QString DueView::caption() {
    return QStringLiteral("Сроки");
}

DueView::DueView(QWidget* parent, std::function<void(const QStringList&)> openJob)
    : QWidget(parent), openJob_(std::move(openJob)), model_(new DueModel(this)) {
    setObjectName(QStringLiteral("DueView"));

    withinSpin = new QSpinBox(this);
    withinSpin->setObjectName(QStringLiteral("withinSpin"));
    withinSpin->setRange(0, 3650);
    withinSpin->setValue(operations::kDefaultDueWithin);
    withinSpin->setAccessibleName(QStringLiteral("Срок в пределах, дней"));
    auto* withinLabel = new QLabel(QStringLiteral("Срок в пределах, дней:"), this);
    withinLabel->setBuddy(withinSpin);

    vehiclesView = new QTableView(this);
    vehiclesView->setObjectName(QStringLiteral("vehiclesView"));
    vehiclesView->setAccessibleName(QStringLiteral("Автомобили со сроком калибровки"));
    vehiclesView->setModel(model_);
    vehiclesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    vehiclesView->setSelectionMode(QAbstractItemView::SingleSelection);
    vehiclesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vehiclesView->verticalHeader()->hide();
    vehiclesView->horizontalHeader()->setStretchLastSection(true);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("dueStatusLabel"));
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("lettersProgress"));
    progressBar->setAccessibleName(QStringLiteral("Письма владельцам"));
    progressBar->setRange(0, 0);
    progressBar->hide();

    openJobButton = new QPushButton(QStringLiteral("Открыть задание"), this);
    openJobButton->setObjectName(QStringLiteral("dueOpenJobButton"));
    openJobButton->setAccessibleName(QStringLiteral("Открыть задание"));
    letterButton = new QPushButton(QStringLiteral("Письмо владельцу"), this);
    letterButton->setObjectName(QStringLiteral("letterButton"));
    letterButton->setAccessibleName(QStringLiteral("Письмо владельцу"));

    auto* top = new QHBoxLayout;
    top->addWidget(withinLabel);
    top->addWidget(withinSpin);
    top->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(statusLabel, 1);
    bottom->addWidget(progressBar);
    bottom->addWidget(openJobButton);
    bottom->addWidget(letterButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(vehiclesView, 1);
    layout->addLayout(bottom);

    connect(withinSpin, &QSpinBox::valueChanged, this, [this] { reload(); });
    connect(openJobButton, &QPushButton::clicked, this, [this] { openSelectedJob(); });
    connect(letterButton, &QPushButton::clicked, this, [this] { makeLetters(); });
    connect(vehiclesView, &QTableView::activated, this, [this] { openSelectedJob(); });
    connect(vehiclesView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    updateButtons();
}

DueView::~DueView() = default;

const std::vector<operations::DueVehicle>& DueView::shown() const {
    return model_->vehicles();
}

void DueView::reload() {
    const int generation = ++generation_;
    ++pending_;
    statusLabel->setText(QStringLiteral("Чтение записей…"));
    updateButtons();
    operations::DueRequest request;
    request.withinDays = withinSpin->value();
    request.allStations = true; // every station's when the shared database is named, else this one's
    offTheWindowsThread<operations::DueList>(
        this, [request] { return operations::dueList(request); },
        [this, generation](operations::DueList list) {
            --pending_;
            if (generation == generation_)
                showList(std::move(list));
            updateButtons();
        });
}

void DueView::showList(operations::DueList list) {
    list_ = std::move(list);
    applySearch();
    emit listed();
}

void DueView::setSearchText(const QString& text) {
    search_ = text;
    applySearch();
}

void DueView::applySearch() {
    std::vector<operations::DueVehicle> found;
    for (const operations::DueVehicle& v : list_.vehicles)
        if (operations::dueVehicleMatches(v, search_))
            found.push_back(v);
    const std::size_t count = found.size();
    model_->reset(std::move(found));
    QString status;
    if (!list_.failure.isEmpty())
        status = list_.failure;
    else
        status = QStringLiteral("Автомобилей: %1").arg(count);
    if (!list_.messages.isEmpty())
        status += u' ' + list_.messages.join(u' ');
    statusLabel->setText(status);
    updateButtons();
}

void DueView::updateButtons() {
    const QModelIndexList selected = vehiclesView->selectionModel()->selectedRows();
    const bool jobAtHand = !selected.isEmpty() && model_->vehicles()[std::size_t(selected.first().row())].jobKept;
    openJobButton->setEnabled(openingAllowed_ && jobAtHand);
    letterButton->setEnabled(!makingLetters_ && pending_ == 0 && !list_.vehicles.empty());
}

void DueView::setOpeningAllowed(bool allowed) {
    openingAllowed_ = allowed;
    updateButtons();
}

void DueView::openSelectedJob() {
    const QModelIndexList selected = vehiclesView->selectionModel()->selectedRows();
    if (selected.isEmpty() || !openingAllowed_)
        return;
    const operations::DueVehicle& v = model_->vehicles()[std::size_t(selected.first().row())];
    if (!v.jobKept) {
        platform::showMessage(this, QStringLiteral("Задание этой записи не сохранено."), {});
        return;
    }
    openJob_(v.jobLines);
}

void DueView::makeLetters() {
    if (makingLetters_ || list_.vehicles.empty())
        return;
    platform::FileDialogRequest request;
    request.mode = platform::FileDialogRequest::Mode::Folder;
    const std::optional<QString> folder = platform::runFileDialog(this, request);
    if (!folder)
        return;
    makingLetters_ = true;
    ++pending_;
    progressBar->show();
    statusLabel->setText(QStringLiteral("Письма владельцам…"));
    updateButtons();
    QPointer<DueView> guard(this);
    const operations::DueList list = list_;
    offTheWindowsThread<operations::LettersOutcome>(
        this,
        [list, folder = *folder, guard] {
            return operations::makeLetters(list, folder, certificate::kFormatPdf,
                                           platform::programStopToken(), [guard](const QString& owner) {
                                               QMetaObject::invokeMethod(
                                                   QCoreApplication::instance(),
                                                   [guard, owner] {
                                                       if (guard)
                                                           guard->statusLabel->setText(
                                                               QStringLiteral("Письмо: %1…").arg(owner));
                                                   },
                                                   Qt::QueuedConnection);
                                           });
        },
        [this](operations::LettersOutcome made) {
            --pending_;
            makingLetters_ = false;
            progressBar->hide();
            QStringList said;
            for (const operations::MadeLetter& letter : made.letters)
                if (!letter.file.isEmpty())
                    said << letter.file;
            for (const operations::Message& message : made.outcome.messages)
                said << message.text;
            platform::showMessage(this,
                                  said.isEmpty() ? QStringLiteral("Писем нет.")
                                                 : QStringLiteral("Письма владельцам:\n") + said.join(u'\n'),
                                  {});
            emit lettersMade();
            reload();
        });
}

} // namespace kalibr::app
