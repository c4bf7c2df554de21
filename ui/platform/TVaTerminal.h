// The terminal view VaTerminal1 of the diagnostic terminal: 80 columns by 20
// rows with 1000 rows of scroll-back (TerminalScreen), white fixed-pitch
// text on black, a block cursor blinking every 200 ms, no local echo.
//
// Attached to a serial component (SetComm) it takes every byte the component
// receives: each piece goes first, raw, to the capture file (when the
// capture is on), then, decoded in the locale's encoding, to the screen.
// Typed keys go to the component as terminal/terminal_keys.h says (Enter
// as "\r\n", Ctrl-letter as its control byte, other keys as the text they
// type); keys that type nothing scroll the view or do nothing.
//
// The capture (RawCapture): SetCaptureFile names the file, SetCapture(true)
// opens it; the first opening in the life of the view empties the file, a
// later one appends. A file that cannot be opened or written leaves the
// capture off and raises CaptureFailed once, with the system's reason; the
// view goes on showing what arrives.
//
// Lives on the user-interface thread. Detaches itself from its component
// when destroyed, so the component never calls a destroyed view.
#pragma once

#include "terminal/raw_capture.h"
#include "ui/platform/TVaComm.h"
#include "terminal/terminal_screen.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QString>
#include <QStringDecoder>

class QTimer;

class TVaTerminal : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBlinkTimeMs = 200;

    explicit TVaTerminal(QWidget* parent = nullptr);
    ~TVaTerminal() override;

    // Moves the visible rows with text into the scroll-back; a blank screen.
    void Clear();

    QString CaptureFile() const { return capture_file_; }
    void SetCaptureFile(const QString& path) { capture_file_ = path; }
    bool Capture() const { return capture_.Active(); }
    // Switching on while on changes nothing; switching off closes the file.
    void SetCapture(bool on);

    TVaComm* Comm() const { return comm_; }
    // Detaches from the previous component, attaches to `comm` (or none).
    void SetComm(TVaComm* comm);

    const TerminalScreen& Screen() const { return screen_; }

    // What the attached component received.
    void CommDataReceived(const QByteArray& data);

signals:
    void CaptureFailed(const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void screenChanged();
    void blink();
    void captureFailed();
    QSize cellSize() const;

    TerminalScreen screen_;
    QStringDecoder decoder_{QStringDecoder::System};
    RawCapture capture_;
    QString capture_file_;
    QPointer<TVaComm> comm_;
    QTimer* blink_timer_ = nullptr;
    bool cursor_shown_ = true;
};
