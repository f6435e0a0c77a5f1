// SPDX-License-Identifier: MIT
#include "app/window/Unit1.h"

#include "app/control/SwitchForCaller.h"
#include "app/window/Caption.h"
#include "app/window/FailureReport.h"
#include "app/window/LampShape.h"
#include "app/window/LinkLampText.h"
#include "app/window/RelayTexts.h"
#include "app/window/ShortCut.h"
#include "app/window/TComComboBox.h"
#include "link/DevicePath.h"
#include "settings/Settings.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QPushButton>
#include <iterator>
#include <stdexcept>

namespace tolvik {

namespace {

QColor ToQColor(TColor color) {
    return QColor::fromRgb(static_cast<QRgb>(color));
}

QFont PanelFont(int pixelHeight, bool bold = false) {
    QFont font;
    // Where Tahoma is missing, sans faces of about its width keep the captions inside their boxes.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// The three action groups; action n, n + 8 and n + 16 serve relay n.
struct ActionGroup {
    const char* caption;
    const char* operation; // as the group's tooltips say it
    int firstShortCut;
};
constexpr ActionGroup ActionGroups[] = {
    {"On", "on", 16496},
    {"Off", "off", 8304},
    {"Toggle", "toggle", 112},
};

// A named relay's caption is elided beyond this width, so neighbouring columns never touch.
constexpr int WidestRelayCaption = 68;

} // namespace

TForm1::TForm1(TForm1Parts parts, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()), ComPort_(std::move(parts.ComPort)),
      settings_(std::move(parts.Settings)), ports_(std::move(parts.Ports)),
      Timer2_(parts.Ticks ? std::move(parts.Ticks) : OneSecondTimer(this)),
      outputStore_(*settings_,
                   [](const std::string& message) {
                       ReportFailure(QString::fromLocal8Bit(message.c_str()));
                   }),
      bank_(*ComPort_, *this, outputStore_),
      supervisor_(*ComPort_, bank_, *this, std::move(parts.Sleep)) {
    // The form's font before its controls exist, so they take it as they are made instead of
    // each being told of a change afterwards.
    setFont(PanelFont(11));
    ui_->setupUi(this);
    resize(696, 159);
    move(0, 0);
    ApplyFonts();
    setAccessibleDescription(
        QStringLiteral("The keys work from anywhere in this window: Ctrl+F1 to Ctrl+F8 switch "
                       "relays 1 to 8 on, Shift+F1 to Shift+F8 switch them off, F1 to F8 toggle "
                       "them."));
    for (LampShape* lamp : {ui_->Shape1, ui_->Shape2, ui_->Shape3, ui_->Shape4, ui_->Shape5,
                            ui_->Shape6, ui_->Shape7, ui_->Shape8, ui_->Shape9})
        lamp->setBrushColor(ToQColor(TColor::clRed));
    CreateActions();

    Timer2_->Start([this] { RunReported([this] { Timer2Timer(); }); });

    RunReported([this] { FormCreate(); });
    ShowLinkState();
}

TForm1::~TForm1() {
    OnChange = nullptr;
    // The link outlives this body and closes on destruction; the window must not hear of it.
    ComPort_->OnAfterOpen = nullptr;
    ComPort_->OnAfterClose = nullptr;
}

void TForm1::ApplyFonts() {
    ui_->Panel2->setFont(PanelFont(16));
    for (QWidget* rowLabel : {ui_->Label10, ui_->Label11, ui_->Label13})
        rowLabel->setFont(PanelFont(16, true));
}

void TForm1::FitCaptions() {
    // Fonts differ from system to system: each caption takes the width its text needs.
    for (QLabel* caption : {ui_->Label1, ui_->Label10, ui_->Label11, ui_->Label13})
        FitCaption(*caption, CaptionAnchor::Left);
}

std::array<std::array<QPushButton*, RelayCount>, 3> TForm1::GroupButtons() const {
    // The buttons of each action group, relay 1 first, as the form places them.
    return {{
        {ui_->Button1, ui_->Button3, ui_->Button5, ui_->Button7, ui_->Button9, ui_->Button11,
         ui_->Button13, ui_->Button15},
        {ui_->Button2, ui_->Button4, ui_->Button6, ui_->Button8, ui_->Button10, ui_->Button12,
         ui_->Button14, ui_->Button16},
        {ui_->Button17, ui_->Button18, ui_->Button19, ui_->Button20, ui_->Button21, ui_->Button22,
         ui_->Button23, ui_->Button24},
    }};
}

std::array<LampShape*, RelayCount + 1> TForm1::RelayLamps() const {
    return {nullptr,     ui_->Shape2, ui_->Shape3, ui_->Shape4, ui_->Shape5,
            ui_->Shape6, ui_->Shape7, ui_->Shape8, ui_->Shape9};
}

void TForm1::ShowRelayNames() {
    const std::array<QLabel*, RelayCount + 1> captions{nullptr,     ui_->Label2, ui_->Label3,
                                                       ui_->Label4, ui_->Label5, ui_->Label6,
                                                       ui_->Label7, ui_->Label8, ui_->Label9};
    const auto buttons = GroupButtons();
    for (int relay = 1; relay <= RelayCount; ++relay) {
        const std::string& name = names_.at(relay);
        QLabel& caption = *captions.at(relay);
        ShowCaptionText(caption, QString::fromStdString(name), WidestRelayCaption,
                        CaptionAnchor::Centre);
        caption.setToolTip(name.empty() ? QString() : RelayTitle(relay, name));
        for (std::size_t group = 0; group < std::size(ActionGroups); ++group) {
            const ActionGroup& kind = ActionGroups[group];
            const QString keys = ShortCutToKeySequence(kind.firstShortCut + relay - 1)
                                     .toString(QKeySequence::PortableText);
            const QString text =
                RelayButtonText(relay, name, QString::fromLatin1(kind.operation), keys);
            QPushButton* button = buttons[group].at(static_cast<std::size_t>(relay - 1));
            button->setAccessibleName(text);
            button->setToolTip(text);
        }
    }
    ShowRelayLampTexts();
}

void TForm1::CreateActions() {
    using Handler = void (TForm1::*)(QObject*);
    const Handler handlers[] = {&TForm1::Button15Click, &TForm1::Button16Click,
                                &TForm1::Button24Click};
    const auto buttons = GroupButtons();
    int number = 1;
    for (std::size_t group = 0; group < std::size(ActionGroups); ++group) {
        const ActionGroup& kind = ActionGroups[group];
        for (int relay = 1; relay <= RelayCount; ++relay, ++number) {
            auto* action = new QAction(QString::fromLatin1(kind.caption), this);
            action->setObjectName(QStringLiteral("Action%1").arg(number));
            action->setProperty("Tag", relay);
            action->setShortcut(ShortCutToKeySequence(kind.firstShortCut + relay - 1));
            action->setShortcutContext(Qt::WindowShortcut);
            action->setAutoRepeat(true);
            addAction(action);
            ConnectReported(
                action, &QAction::triggered, this,
                [this, action, handler = handlers[group]] { (this->*handler)(action); });

            QPushButton* button = buttons[group][static_cast<std::size_t>(relay - 1)];
            button->setText(action->text());
            connect(button, &QPushButton::clicked, action, &QAction::trigger);
        }
    }
}

void TForm1::FormCreate() {
    LoadSettings(*settings_, *ComPort_, bank_);
    names_ = LoadRelayNames(*settings_);
    ComPort_->OnAfterOpen = [this] { ComPortAfterOpen(); };
    ComPort_->OnAfterClose = [this] { ComPortAfterClose(); };

    PortSelector_ = new TComComboBox(ui_->Panel1);
    PortSelector_->setObjectName(QStringLiteral("PortSelector"));
    PortSelector_->setGeometry(ui_->ComboBox1->geometry());
    PortSelector_->SetComPort(ComPort_.get());
    ui_->Label1->setBuddy(PortSelector_);
    // After the selector has applied the choice: an opening that failed names the new port.
    ConnectReported(PortSelector_, &QComboBox::activated, this, [this] { ShowLinkState(); });
    // The rest of the build reads the system's port list, which takes longer than showing
    // the window: it runs once the window is on screen (AfterFirstShow).
    portListDue_ = true;
}

void TForm1::FillPortSelector() {
    PortSelector_->SetComProperty(TComProperty::cpPort, *ports_);
    PortSelector_->SetAutoApply(true);
    // After the selector's own handler, which hands the choice to the link.
    ConnectReported(PortSelector_, &QComboBox::activated, this, [this] { NotifyChange(); });
    delete ui_->ComboBox1;
    ui_->ComboBox1 = nullptr;
}

void TForm1::FormShow() {
    RelayLamp_ = RelayLamps();
    if (!shown_) {
        shown_ = true;
        // Queued: the show event comes before the window is mapped, the call after it and,
        // being queued first, before the first paint.
        QMetaObject::invokeMethod(
            this, [this] { AfterFirstShow(); }, Qt::QueuedConnection);
    }
}

void TForm1::AfterFirstShow() {
    // Font metrics (the fonts load here) and the system's port list would each delay the
    // window's first appearance, so they come once it is mapped.
    FitCaptions();
    ShowRelayNames();
    if (portListDue_) {
        portListDue_ = false;
        RunReported([this] { FillPortSelector(); });
    }
}

bool TForm1::SettleStores(std::chrono::milliseconds bound) {
    return outputStore_.Settle(bound);
}

void TForm1::FormClose() {
    // The save below writes the same file: the last relay states go first, and a failure of
    // theirs is reported before the window goes.
    if (!SettleStores(std::chrono::seconds(5)))
        throw std::runtime_error("The relay states are still being written to the settings file: "
                                 "the disk is slow; close the window again in a moment");
    SaveSettings(*settings_, *ComPort_);
    // The close is accepted: a tick now would reopen the link and replay into a closing panel.
    // A failed save never gets here, so the supervisor keeps the link as before.
    Timer2_->Stop();
}

void TForm1::Timer2Timer() {
    supervisor_.Tick();
    ShowLinkState();
}

void TForm1::ComPortAfterOpen() {
    supervisor_.AfterOpen();
}

void TForm1::ComPortAfterClose() {
    supervisor_.AfterClose();
}

void TForm1::Button15Click(QObject* Sender) {
    if (auto* action = qobject_cast<QAction*>(Sender))
        bank_.On(action->property("Tag").toInt());
}

void TForm1::Button16Click(QObject* Sender) {
    if (auto* action = qobject_cast<QAction*>(Sender))
        bank_.Off(action->property("Tag").toInt());
}

void TForm1::Button24Click(QObject* Sender) {
    if (auto* action = qobject_cast<QAction*>(Sender))
        bank_.Toggle(action->property("Tag").toInt());
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    RunReported([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (RunReported([this] { FormClose(); }))
        event->accept();
    else
        event->ignore(); // the user may close again
}

void TForm1::PaintRelayLamp(int relay, TColor color) {
    LampShape* lamp = RelayLamp_.at(relay);
    if (!lamp)
        return;
    lamp->setBrushColor(ToQColor(color));
    relayLampsPainted_ = true;
    ShowRelayLampTexts();
    NotifyChange();
}

void TForm1::ShowRelayLampTexts() {
    const auto lamps = RelayLamps();
    for (int relay = 1; relay <= RelayCount; ++relay) {
        LampShape* lamp = lamps.at(relay);
        const std::string& name = names_.at(relay);
        // Until the first refresh the lamps are red whatever is stored: they show no state yet.
        if (!relayLampsPainted_) {
            lamp->setAccessibleName(RelayTitle(relay, name));
            continue;
        }
        const bool on = lamp->brushColor() == ToQColor(TColor::clLime);
        const QString tip = RelayLampToolTip(relay, name, on, ComPort_->Connected());
        lamp->setAccessibleName(RelayLampName(relay, name, on));
        lamp->setAccessibleDescription(tip);
        lamp->setToolTip(tip);
    }
}

void TForm1::PaintLinkLamp(TColor color) {
    ui_->Shape1->setBrushColor(ToQColor(color));
    ShowLinkState();
    NotifyChange();
}

PanelControl::Outcome TForm1::Switch(Operation operation, std::uint32_t relay) {
    Outcome outcome = SwitchForCaller(bank_, *ComPort_, operation, relay);
    if (outcome.failure == Failure::None)
        outcome.store = outputStore_.LastChange();
    return outcome;
}

void TForm1::WhenStored(std::uint64_t change, StoreAnswer answer) {
    outputStore_.WhenStored(change, std::move(answer));
}

PanelControl::State TForm1::Snapshot() const {
    return State{bank_.OutputValue(), ComPort_->Connected(), ComPort_->Port(), names_};
}

void TForm1::Raise() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TForm1::ShowLinkState() {
    const bool open = ComPort_->Connected();
    const std::string device = DevicePath(ComPort_->Port());
    const QString text = open ? LinkOpenText(device, BaudRateBps(ComPort_->BaudRate()))
                              : LinkClosedText(device, ComPort_->LastOpenFailure());
    // Every tick asks: texts that have not changed are not set and announced again. The link
    // text differs between open and closed, so the relay lamps' texts follow every change.
    if (text == ui_->Shape1->toolTip())
        return;
    ui_->Shape1->setToolTip(text);
    ui_->Shape1->setAccessibleName(LinkLampName(open));
    ui_->Shape1->setAccessibleDescription(text);
    // The relay lamps say whether their states wait for the link.
    ShowRelayLampTexts();
}

} // namespace tolvik
