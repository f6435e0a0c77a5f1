// SPDX-License-Identifier: MIT
#include "app/window/Unit1.h"

#include "app/Version.h"
#include "app/control/LinkLampText.h"
#include "app/control/SwitchForCaller.h"
#include "app/report/FailureReport.h"
#include "app/text/SafeText.h"
#include "app/window/Caption.h"
#include "app/window/LampShape.h"
#include "app/window/PlainText.h"
#include "app/window/RelayTexts.h"
#include "app/window/ShortCut.h"
#include "app/window/TColor.h"
#include "app/window/TComComboBox.h"
#include "link/DevicePath.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <iterator>

namespace tolvik {

namespace {

QColor ToQColor(TColor color) {
    return QColor::fromRgb(static_cast<QRgb>(color));
}

// The icon at each size scripts/render-icons draws, read by Qt's own PNG reader: left to find the
// format, a reader first asks every image plugin, loading each (Qt SVG's among them).
QIcon WindowIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QImageReader reader(QStringLiteral(":/icons/tolvik-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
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
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()), ports_(std::move(parts.Ports)) {
    PanelParts panelParts;
    panelParts.link = std::move(parts.ComPort);
    panelParts.settings = std::move(parts.Settings);
    panelParts.settingsFile = std::move(parts.SettingsFile);
    panelParts.settingsFileReason = std::move(parts.SettingsFileReason);
    panelParts.board = std::move(parts.Board);
    panelParts.ticks = std::move(parts.Ticks);
    panelParts.pause = std::move(parts.Pause);
    panelParts.report = [](const std::string& message) {
        ReportFailure(QString::fromLocal8Bit(message.c_str()));
    };
    ownPanel_ = std::make_unique<Panel>(std::move(panelParts));
    panel_ = ownPanel_.get();
    Build();
}

TForm1::TForm1(Panel& panel, std::unique_ptr<PortList> ports, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()), ports_(std::move(ports)),
      panel_(&panel) {
    Build();
}

void TForm1::Build() {
    // The form's font before its controls exist, so they take it as they are made instead of
    // each being told of a change afterwards.
    setFont(PanelFont(11));
    ui_->setupUi(this);
    // Captions show names and paths as they are, never as markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // A named board's window says which board it is first, so that the task bar's entries of
    // several boards differ where they are cut.
    const std::string& board = panel_->Snapshot().board;
    setWindowTitle(board.empty() ? QString::fromLatin1(WindowTitle)
                                 : QString::fromStdString(board) + QStringLiteral(" \u2014 ") +
                                       QString::fromLatin1(WindowTitle));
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
    connect(panel_, &Panel::Changed, this, &TForm1::Render);

    RunReported([this] { FormCreate(); });
    Render();
}

TForm1::~TForm1() {
    // The panel closes its link as it goes; the window, half gone, must not draw that.
    disconnect(panel_, nullptr, this, nullptr);
    // The selector outlives the panel's link by a moment, as a child of this window.
    if (PortSelector_)
        PortSelector_->SetComPort(nullptr);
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
        const std::string& name = panel_->State().names.at(relay);
        QLabel& caption = *captions.at(relay);
        ShowCaptionText(caption, SafeText(name), WidestRelayCaption, CaptionAnchor::Centre);
        caption.setToolTip(name.empty() ? QString() : PlainToolTip(RelayTitle(relay, name)));
        for (std::size_t group = 0; group < std::size(ActionGroups); ++group) {
            const ActionGroup& kind = ActionGroups[group];
            const QString keys = ShortCutToKeySequence(kind.firstShortCut + relay - 1)
                                     .toString(QKeySequence::PortableText);
            const QString text =
                RelayButtonText(relay, name, QString::fromLatin1(kind.operation), keys);
            QPushButton* button = buttons[group].at(static_cast<std::size_t>(relay - 1));
            button->setAccessibleName(text);
            button->setToolTip(PlainToolTip(text));
        }
    }
    Render();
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
            // A button triggers its action too; the switching log tells the two apart.
            connect(button, &QPushButton::clicked, action, [action] {
                action->setProperty("FromButton", true);
                action->trigger();
                action->setProperty("FromButton", false);
            });
        }
    }
}

void TForm1::FormCreate() {
    panel_->Load();

    PortSelector_ = new TComComboBox(ui_->Panel1);
    PortSelector_->setObjectName(QStringLiteral("PortSelector"));
    PortSelector_->setGeometry(ui_->ComboBox1->geometry());
    PortSelector_->SetComPort(&panel_->Link());
    // The user's choice is the panel's operation: an opening that failed names the new port.
    PortSelector_->SetPortChoice([this](const std::string& port) { panel_->ChoosePort(port); });
    ui_->Label1->setBuddy(PortSelector_);
    // The rest of the build reads the system's port list, which takes longer than showing
    // the window: it runs once the window is on screen (AfterFirstShow).
    portListDue_ = true;
}

void TForm1::FillPortSelector() {
    PortSelector_->SetComProperty(TComProperty::cpPort, *ports_);
    PortSelector_->SetAutoApply(true);
    delete ui_->ComboBox1;
    ui_->ComboBox1 = nullptr;
}

void TForm1::FormShow() {
    RelayLamp_ = RelayLamps();
    Render();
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
    // Reading the icon costs the start time; a task bar shows it a moment after the window.
    setWindowIcon(WindowIcon());
    if (portListDue_) {
        portListDue_ = false;
        RunReported([this] { FillPortSelector(); });
    }
}

void TForm1::FormClose() {
    // Closes the link, then saves the port and rate; a failed save keeps the panel running.
    panel_->Close();
}

namespace {

SwitchSource SourceOf(const QAction* action) {
    return action->property("FromButton").toBool() ? SwitchSource::Button : SwitchSource::Key;
}

} // namespace

void TForm1::Button15Click(QObject* Sender) {
    if (auto* action = qobject_cast<QAction*>(Sender))
        panel_->On(action->property("Tag").toInt(), SourceOf(action));
}

void TForm1::Button16Click(QObject* Sender) {
    if (auto* action = qobject_cast<QAction*>(Sender))
        panel_->Off(action->property("Tag").toInt(), SourceOf(action));
}

void TForm1::Button24Click(QObject* Sender) {
    if (auto* action = qobject_cast<QAction*>(Sender))
        panel_->Toggle(action->property("Tag").toInt(), SourceOf(action));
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

void TForm1::BringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TForm1::Render() {
    const PanelState& state = panel_->State();
    RenderLinkLamp(state);
    RenderRelayLamps(state);
}

namespace {

// A text set again, though unchanged, is announced again to tooltips and screen readers.
void SetToolTip(QWidget& widget, const QString& text) {
    const QString tip = PlainToolTip(text);
    if (widget.toolTip() != tip)
        widget.setToolTip(tip);
}
void SetAccessibleName(QWidget& widget, const QString& text) {
    if (widget.accessibleName() != text)
        widget.setAccessibleName(text);
}
void SetAccessibleDescription(QWidget& widget, const QString& text) {
    if (widget.accessibleDescription() != text)
        widget.setAccessibleDescription(text);
}
void SetLampColor(LampShape& lamp, TColor color) {
    if (lamp.brushColor() != ToQColor(color))
        lamp.setBrushColor(ToQColor(color));
}

} // namespace

void TForm1::RenderRelayLamps(const PanelState& state) {
    const auto lamps = RelayLamps();
    for (int relay = 1; relay <= RelayCount; ++relay) {
        const auto at = static_cast<std::size_t>(relay);
        // Until the first refresh the lamps are red whatever is stored: they show no state yet.
        const bool shown = state.relaysShown && RelayLamp_.at(at) != nullptr;
        RelayLampInputs inputs;
        inputs.shown = shown;
        inputs.name = state.names.at(at);
        if (shown) {
            inputs.on = state.IsOn(relay);
            inputs.linkOpen = state.linkOpen;
            inputs.pulsing = state.IsPulsing(relay);
            if (inputs.pulsing)
                inputs.pulseReturn = state.pulseReturns.at(at);
        }
        if (drawnRelayLamps_.at(at) == inputs)
            continue;
        LampShape& lamp = *lamps.at(at);
        if (!shown) {
            SetLampColor(lamp, TColor::clRed);
            SetAccessibleName(lamp, RelayTitle(relay, inputs.name));
        } else {
            QString tip = RelayLampToolTip(relay, inputs.name, inputs.on, inputs.linkOpen);
            if (inputs.pulsing)
                tip = WithPulseReturn(tip, inputs.pulseReturn);
            SetLampColor(lamp, inputs.on ? TColor::clLime : TColor::clRed);
            SetAccessibleName(lamp, RelayLampName(relay, inputs.name, inputs.on));
            SetAccessibleDescription(lamp, tip);
            SetToolTip(lamp, tip);
        }
        drawnRelayLamps_.at(at) = std::move(inputs);
    }
}

void TForm1::RenderLinkLamp(const PanelState& state) {
    LinkLampInputs inputs{state.linkOpen, state.linkFailure,     state.port,
                          state.baudRate, state.standingFailure, state.mqtt};
    if (drawnLinkLamp_ == inputs)
        return;
    drawnLinkLamp_ = std::move(inputs);
    // Colour and words from the same state: the lamp can never say one thing and show another.
    LampShape& lamp = *ui_->Shape1;
    const std::string device = DevicePath(state.port);
    QString text = state.linkOpen ? LinkOpenText(device, BaudRateBps(state.baudRate))
                                  : LinkClosedText(device, state.linkFailure);
    // A failure that keeps coming was boxed once; it stays readable here while it lasts.
    if (!state.standingFailure.empty())
        text += QStringLiteral("\n\n") +
                ReportText(SafeText(QString::fromLocal8Bit(state.standingFailure.c_str())));
    // One line on MQTT, only when the settings file names a broker.
    if (state.mqtt)
        text += QStringLiteral("\nMQTT: ") +
                SafeText(QString::fromStdString(state.mqtt->Described())) + QLatin1Char('.');
    SetLampColor(lamp, state.linkOpen ? TColor::clLime : TColor::clRed);
    SetToolTip(lamp, text);
    SetAccessibleName(lamp, LinkLampName(state.linkOpen));
    SetAccessibleDescription(lamp, text);
}

} // namespace tolvik
