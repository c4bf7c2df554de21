/*
 * Bytes from the serial component enter through CommDataReceived, which feeds the capture and then
 * the screen model; screenChanged then moves the scroll bar and requests a repaint. paintEvent
 * draws only from that model, the scroll position and the blink state. Keys take the opposite way,
 * from keyPressEvent to the component, and appear on the screen only if the far end sends them
 * back.
 */
#include "ui/platform/TVaTerminal.h"

#include "terminal/terminal_keys.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// "Terminal" where a font of that name exists, else the desktop's
// fixed-pitch font, 13 pixels high either way.
QFont TerminalFont() {
    QFont font = QFontDatabase::families().contains(QStringLiteral("Terminal"))
                     ? QFont(QStringLiteral("Terminal"))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

QString RowText(const std::u32string& row) {
    return QString::fromUcs4(row.data(), static_cast<qsizetype>(row.size()));
}

}  // namespace

TVaTerminal::TVaTerminal(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(TerminalFont());
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::Text, Qt::white);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(TerminalScreen::kRows);
    verticalScrollBar()->setRange(0, 0);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));

    blink_timer_ = new QTimer(this);
    blink_timer_->setInterval(kBlinkTimeMs);
    connect(blink_timer_, &QTimer::timeout, this, &TVaTerminal::blink);
    blink_timer_->start();
}

TVaTerminal::~TVaTerminal() {
    // Detaches while the members are still alive, since the component's callback uses them.
    SetComm(nullptr);
}

void TVaTerminal::Clear() {
    screen_.Clear();
    screenChanged();
}

void TVaTerminal::SetCapture(bool on) {
    if (!on) {
        capture_.Stop();
        return;
    }
    // Start is tried only when the capture is off, so a repeated switch-on neither reopens the
    // file nor reports a failure.
    if (!capture_.Active() && !capture_.Start(capture_file_.toLocal8Bit().toStdString()))
        captureFailed();
}

void TVaTerminal::SetComm(TVaComm* comm) {
    // Another view may have attached to the same component since; its attachment must stay.
    if (comm_ && comm_->Terminal() == this)
        comm_->DetachTerminal();
    comm_ = comm;
    if (comm)
        comm->AttachTerminal(this, [this](const QByteArray& data) { CommDataReceived(data); });
}

void TVaTerminal::CommDataReceived(const QByteArray& data) {
    if (capture_.Active() && !capture_.Write(data.constData(), static_cast<size_t>(data.size())))
        captureFailed();
    // The decoder is a member because it keeps state between calls: a UTF-8 character split as E2
    // 82 and then AC still comes out as one. toUcs4 joins surrogate pairs, so Put gets whole code
    // points.
    const QList<uint> text = QString(decoder_.decode(data)).toUcs4();
    for (uint c : text)
        screen_.Put(static_cast<char32_t>(c));
    screenChanged();
}

void TVaTerminal::captureFailed() {
    emit CaptureFailed(QString::fromLocal8Bit(capture_.Error().c_str()));
}

void TVaTerminal::screenChanged() {
    // New output brings the view back to the screen, below the scroll-back.
    QScrollBar* bar = verticalScrollBar();
    // The range must grow before the value is set, as setValue clamps to it: with the old maximum
    // 5 and 6 rows of scroll-back, the view would stop one line short.
    bar->setRange(0, screen_.ScrollBackSize());
    bar->setValue(bar->maximum());
    cursor_shown_ = true;
    viewport()->update();
}

void TVaTerminal::blink() {
    cursor_shown_ = !cursor_shown_;
    if (isVisible())
        viewport()->update();
}

QSize TVaTerminal::cellSize() const {
    QFontMetrics metrics(font());
    // At least 1 each way, because paintEvent divides by the height.
    return {std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))), std::max(1, metrics.height())};
}

void TVaTerminal::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::black);
    painter.setFont(font());
    const QSize cell = cellSize();
    const int ascent = QFontMetrics(font()).ascent();
    const int scroll_back = screen_.ScrollBackSize();
    const int top = verticalScrollBar()->value();  // first shown line; screen rows follow the scroll-back
    // One extra row covers the partly visible one at the bottom: height 330 with 16-pixel cells
    // gives 20 + 1.
    const int shown = viewport()->height() / cell.height() + 1;

    painter.setPen(Qt::white);
    for (int i = 0; i < shown; ++i) {
        const int line = top + i;
        if (line >= scroll_back + TerminalScreen::kRows)
            break;
        // Lines count through the scroll-back and on into the screen. With 5 scroll-back rows and
        // top 3, i = 0 and 1 show scroll-back rows 3 and 4, and i = 2 shows screen row 0.
        const std::u32string text =
            line < scroll_back ? screen_.ScrollBackRow(line) : screen_.Row(line - scroll_back);
        painter.drawText(0, i * cell.height() + ascent, RowText(text));
    }

    const int cursor_line = scroll_back + screen_.CursorRow() - top;
    if (cursor_shown_ && cursor_line >= 0 && cursor_line < shown) {
        const QRect block(screen_.CursorColumn() * cell.width(), cursor_line * cell.height(), cell.width(),
                          cell.height());
        painter.fillRect(block, Qt::white);
        const std::u32string row = screen_.Row(screen_.CursorRow());
        const auto column = static_cast<size_t>(screen_.CursorColumn());
        // The cursor may stand past the end of the row's text; then there is no character to
        // redraw in black over the block.
        if (column < row.size()) {
            painter.setPen(Qt::black);
            painter.drawText(block.left(), block.top() + ascent, RowText(row.substr(column, 1)));
        }
    }
}

void TVaTerminal::keyPressEvent(QKeyEvent* event) {
    TypedKey typed;
    const int key = event->key();
    // Ctrl together with Alt is excluded because AltGr can arrive as that pair while typing an
    // ordinary character.
    const bool control = (event->modifiers() & Qt::ControlModifier) && !(event->modifiers() & Qt::AltModifier);
    typed.enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (control && key >= Qt::Key_A && key <= Qt::Key_Z)
        typed.control_letter = static_cast<char>('A' + (key - Qt::Key_A));
    // The locale's encoding, matching the decoder used for received bytes.
    typed.text = event->text().toLocal8Bit().toStdString();
    const std::string sent = terminal_key_bytes(typed);
    const QByteArray bytes(sent.data(), static_cast<qsizetype>(sent.size()));
    if (bytes.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Without a component the key is still accepted, but its bytes are dropped.
    if (comm_)
        comm_->WriteText(bytes);
    event->accept();
}
