#include "MainUnit.h"

#include "ui_MainUnit.h"

#include <Discovery.h>
#include <RangeTable.h>

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLocale>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace pellomir {

TMainForm* MainForm = nullptr;

namespace {

constexpr int kPollInterval = 100; // ms
constexpr int kFontPixelSize = 11;
constexpr int kLineHeight = 11;

// Lines are as high as the layout asks, unless the font on this machine needs
// more; a cut-off descender would hide a decimal comma.
class LineHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(kLineHeight, option.fontMetrics.height()));
        return size;
    }
};

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent)
    , Ui(std::make_unique<::Ui::TMainForm>())
{
    Ui->setupUi(this);
    Panel1 = Ui->Panel1;
    Panel2 = Ui->Panel2;
    GoButton = Ui->GoButton;
    StopButton = Ui->StopButton;
    RangeRadios = Ui->RangeRadios;
    GroupBox1 = Ui->GroupBox1;
    DeviceCombo = Ui->DeviceCombo;
    VoltsList = Ui->VoltsList;

    PollTime = new QTimer(this);
    PollTime->setObjectName(QStringLiteral("PollTime"));
    PollTime->setTimerType(Qt::PreciseTimer);
    PollTime->setInterval(kPollInterval);

    Errors = new ErrorReporter(this, ApplicationTitle(QCoreApplication::applicationFilePath()));

    QPalette faces = palette();
    faces.setColor(QPalette::Window, faces.color(QPalette::Button));
    setPalette(faces);

    move(304, 80);
    ApplyFonts();
    BuildRangeChoice();
    VoltsList->setItemDelegate(new LineHeightDelegate(VoltsList));

    connect(GoButton, &QPushButton::clicked, this, &TMainForm::GoButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(PollTime, &QTimer::timeout, this, &TMainForm::PollTimeTimer);
    connect(qApp, &QApplication::focusChanged, this, &TMainForm::FollowFocusWithDefault);

    FormCreate();
}

TMainForm::~TMainForm()
{
    // Focus moves while the widgets die; this part of the window is gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TMainForm::BuildRangeChoice()
{
    RangeGroup = new QButtonGroup(this);
    QWidget* previous = StopButton;
    for (std::size_t position = 0; position < kRanges.size(); ++position) {
        const std::string_view caption = kRanges[position].Caption;
        auto* radio = new QRadioButton(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
        radio->setObjectName(QStringLiteral("RangeRadio%1").arg(position));
        // Spread over the group's height like the rows of a radio group; the
        // style's focus margins need not fit, the indicator and caption must.
        radio->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, radio);
        radio->setMinimumHeight(std::max(indicator, radio->fontMetrics().height()) + 2);
        Ui->RangeLayout->addWidget(radio);
        RangeGroup->addButton(radio, static_cast<int>(position));
        setTabOrder(previous, radio);
        previous = radio;
    }
    setTabOrder(previous, DeviceCombo);
    // Tab enters the group at the selected range; the arrows move within it.
    connect(RangeGroup, &QButtonGroup::buttonToggled, this, [](QAbstractButton* radio, bool checked) {
        radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    });
    for (QAbstractButton* radio : RangeGroup->buttons())
        radio->setFocusPolicy(Qt::ClickFocus);
    SetRangePosition(static_cast<int>(kDefaultRangePosition));
}

void TMainForm::ApplyFonts()
{
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(kFontPixelSize);
    setFont(formFont);

    // Where this family is missing, the hints still pick a fixed-pitch face;
    // the named ones are compact enough for sixteen lines in the list.
    QFont listFont;
    listFont.setFamilies(
        {QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
    listFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    listFont.setFixedPitch(true);
    listFont.setPixelSize(kFontPixelSize);
    VoltsList->setFont(listFont);
}

int TMainForm::RangePosition() const
{
    return RangeGroup->checkedId();
}

void TMainForm::SetRangePosition(int position)
{
    if (QAbstractButton* radio = RangeGroup->button(position))
        radio->setChecked(true);
}

void TMainForm::FormCreate()
{
    Guarded(*Errors, [this] {
        const std::vector<std::string> entries = DiscoverDevices();
        DeviceCombo->clear();
        for (const std::string& entry : entries)
            DeviceCombo->addItem(QString::fromLocal8Bit(entry.data(), static_cast<qsizetype>(entry.size())));
        DeviceCombo->setCurrentIndex(entries.empty() ? -1 : 0);
    });
}

void TMainForm::GoButtonClick()
{
    Guarded(*Errors, [this] { Run.Start(DeviceCombo->currentIndex(), RangePosition()); });
}

void TMainForm::StopButtonClick()
{
    Guarded(*Errors, [this] { Run.Stop(); });
}

void TMainForm::PollTimeTimer()
{
    Guarded(*Errors, [this] { Run.Tick(DecimalSeparator()); });
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // A focused push button takes Enter itself (auto-default) before it gets
    // here; an open drop-down list keeps Enter and Esc in its popup.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            GoButton->click();
            return;
        case Qt::Key_Escape:
            StopButton->click();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void TMainForm::FollowFocusWithDefault()
{
    // Whichever button Enter would click is drawn as the default.
    const bool stopFocused = StopButton->hasFocus();
    StopButton->setDefault(stopFocused);
    GoButton->setDefault(!stopFocused);
}

void TMainForm::ShowChannelLines(const std::array<std::string, kChannelCount>& lines)
{
    while (VoltsList->count() < static_cast<int>(lines.size()))
        VoltsList->addItem(QString());
    for (std::size_t channel = 0; channel < lines.size(); ++channel) {
        const std::string& line = lines[channel];
        VoltsList->item(static_cast<int>(channel))
            ->setText(QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
    }
}

void TMainForm::ShowErrorLine(const std::string& line)
{
    VoltsList->clear();
    VoltsList->addItem(QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
}

void TMainForm::SetPolling(bool enabled)
{
    if (!enabled)
        PollTime->stop();
    else if (!PollTime->isActive())
        PollTime->start();
}

std::string TMainForm::DecimalSeparator() const
{
    return QLocale::system().decimalPoint().toLocal8Bit().toStdString();
}

} // namespace pellomir
