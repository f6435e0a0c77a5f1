/*
 * Builds the panel window and routes events between its widgets, the relay bank and the link
 * supervisor. A button click triggers its action, the action's handler reads the relay number from
 * the action and calls the bank, and lamp changes come back through PaintRelayLamp and
 * PaintLinkLamp. A one-second timer drives the supervisor and refreshes the link text. Settings
 * are loaded while the window is built and saved when it closes. The relay lamp table is filled
 * only when the window is shown, so relay painting before that does nothing.
 */
#include "app/Unit1.h"

#include "app/FailureReport.h"
#include "app/LampShape.h"
#include "app/ShortCut.h"
#include "app/TComComboBox.h"
#include "settings/Settings.h"
#include "ui_Unit1.h"

#include <QCloseEvent>
#include <QPushButton>

namespace tolvik {

namespace {

// Reads the enum's value as a Qt red-green-blue word; fromRgb ignores its alpha byte, so the
// colour comes out opaque.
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
    // Sizes are in pixels, not points, so the text does not grow with the screen's resolution
    // while the form's geometry stays fixed.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace

// The bank and the supervisor are built from *ComPort_ and *settings_, so those must already have
// been moved out of parts. The window passes itself to both as the lamps they paint.
TForm1::TForm1(TForm1Parts parts, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()), ComPort_(std::move(parts.ComPort)),
      settings_(std::move(parts.Settings)), ports_(std::move(parts.Ports)),
      outputStore_(*settings_), bank_(*ComPort_, *this, outputStore_),
      supervisor_(*ComPort_, bank_, *this, std::move(parts.Sleep)) {
    ui_->setupUi(this);
    resize(696, 159);
    move(0, 0);
    ApplyFonts();
    for (LampShape* lamp : {ui_->Shape1, ui_->Shape2, ui_->Shape3, ui_->Shape4, ui_->Shape5,
                            ui_->Shape6, ui_->Shape7, ui_->Shape8, ui_->Shape9})
        lamp->setBrushColor(ToQColor(TColor::clRed));
    ShowLinkState();
    CreateActions();

    Timer2 = new QTimer(this);
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, [this] { RunReported([this] { Timer2Timer(); }); });
    Timer2->start();

    // A failure in FormCreate is reported here and does not leave the constructor, so the window
    // still comes up.
    RunReported([this] { FormCreate(); });
}

TForm1::~TForm1() {
    // The link outlives this body and closes on destruction; the window must not hear of it.
    ComPort_->OnAfterOpen = nullptr;
    // The callbacks capture this and reach supervisor_, which is destroyed before the link; a
    // close during the link's destruction would otherwise call into a dead member.
    ComPort_->OnAfterClose = nullptr;
}

void TForm1::ApplyFonts() {
    setFont(PanelFont(11));
    // A font set on a widget passes down to children without their own, so the panel and the row
    // labels are set after the window's general font.
    ui_->Panel2->setFont(PanelFont(16));
    for (QWidget* rowLabel : {ui_->Label10, ui_->Label11, ui_->Label13})
        rowLabel->setFont(PanelFont(16, true));
}

void TForm1::CreateActions() {
    using Handler = void (TForm1::*)(QObject*);
    struct ActionGroup {
        const char* caption;
        int firstShortCut;
        Handler handler;
        int firstButton;
        int buttonStep;
    };
    // Action n, n + 8 and n + 16 serve relay n; the buttons run On 1, Off 1, On 2, ... then Toggle.
    const ActionGroup groups[] = {
        {"On", 16496, &TForm1::Button15Click, 1, 2},
        {"Off", 8304, &TForm1::Button16Click, 2, 2},
        {"Toggle", 112, &TForm1::Button24Click, 17, 1},
    };
    // Runs on across the groups: Off for relay 3 is action 8 + 3 = 11, with shortcut 8304 + 2 =
    // 8306 and button 2 + 2 * 2 = 6.
    int number = 1;
    for (const ActionGroup& group : groups) {
        for (int relay = 1; relay <= RelayCount; ++relay, ++number) {
            auto* action = new QAction(QString::fromLatin1(group.caption), this);
            action->setObjectName(QStringLiteral("Action%1").arg(number));
            // The handlers receive only the action, so the relay number travels in this property;
            // without it toInt would give them 0.
            action->setProperty("Tag", relay);
            action->setShortcut(ShortCutToKeySequence(group.firstShortCut + relay - 1));
            action->setShortcutContext(Qt::WindowShortcut);
            action->setAutoRepeat(true);
            addAction(action);
            const Handler handler = group.handler;
            connect(action, &QAction::triggered, this,
                    [this, action, handler] { RunReported([&] { (this->*handler)(action); }); });
            Action.at(number) = action;

            const int buttonNumber = group.firstButton + (relay - 1) * group.buttonStep;
            // Buttons are found by object name, so the form must keep Button1 to Button24, and
            // setupUi must have run before this.
            auto* button = findChild<QPushButton*>(QStringLiteral("Button%1").arg(buttonNumber));
            button->setText(action->text());
            // The button goes through the action, so a click and the shortcut take the same
            // reported path to the handler.
            connect(button, &QPushButton::clicked, action, &QAction::trigger);
        }
    }
}

void TForm1::FormCreate() {
    // Loaded before the callbacks are set, so nothing the load does to the link reaches the
    // supervisor through them.
    LoadSettings(*settings_, *ComPort_, bank_);
    ComPort_->OnAfterOpen = [this] { ComPortAfterOpen(); };
    ComPort_->OnAfterClose = [this] { ComPortAfterClose(); };

    PortSelector = new TComComboBox(ui_->Panel1);
    // The placeholder box supplies only its geometry; it is deleted once the selector is filled,
    // and its pointer cleared so that nothing uses it afterwards.
    PortSelector->setGeometry(ui_->ComboBox1->geometry());
    PortSelector->SetComPort(ComPort_.get());
    PortSelector->SetComProperty(TComProperty::cpPort, *ports_);
    PortSelector->SetAutoApply(true);
    delete ui_->ComboBox1;
    ui_->ComboBox1 = nullptr;
}

void TForm1::FormShow() {
    // Slot 0 is null so that relay numbers 1 to 8 index the table directly.
    RelayLamp = {nullptr,     ui_->Shape2, ui_->Shape3, ui_->Shape4, ui_->Shape5,
                 ui_->Shape6, ui_->Shape7, ui_->Shape8, ui_->Shape9};
}

void TForm1::FormClose() {
    SaveSettings(*settings_, *ComPort_);
}

void TForm1::Timer2Timer() {
    supervisor_.Tick();
    // Refreshed on every tick as well, so the text follows a changed open error even when no lamp
    // is painted.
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
    // The window closes only once the settings are saved; a failed save is reported and the close
    // is refused.
    if (RunReported([this] { FormClose(); }))
        event->accept();
    else
        event->ignore(); // the user may close again
}

void TForm1::PaintRelayLamp(int relay, TColor color) {
    // at() throws for a number outside 0 to 8; a null entry, as before the first show, is skipped.
    LampShape* lamp = RelayLamp.at(relay);
    if (!lamp)
        return;
    lamp->setBrushColor(ToQColor(color));
    // Any colour other than clLime is described as off.
    const QString state =
        QStringLiteral("Relay %1: %2")
            .arg(relay)
            .arg(color == TColor::clLime ? QStringLiteral("on") : QStringLiteral("off"));
    lamp->setToolTip(state);
    lamp->setAccessibleName(state);
}

void TForm1::PaintLinkLamp(TColor color) {
    ui_->Shape1->setBrushColor(ToQColor(color));
    ShowLinkState();
}

void TForm1::ShowLinkState() {
    QString state;
    if (ComPort_->Connected()) {
        state = QStringLiteral("Link open on %1").arg(QString::fromStdString(ComPort_->Port()));
    } else {
        state = QStringLiteral("Link closed");
        const std::string why = ComPort_->LastOpenError();
        // The reason is decoded in the system's local encoding, while the port name above is taken
        // as UTF-8.
        if (!why.empty())
            state += QStringLiteral(": ") + QString::fromLocal8Bit(why.c_str());
    }
    ui_->Shape1->setToolTip(state);
    ui_->Shape1->setAccessibleName(state);
}

} // namespace tolvik
