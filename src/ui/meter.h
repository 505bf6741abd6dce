// frmMeter: the loading meter shown while a large record file is read. It
// paints at once (repaint), never by letting events run: the loader may run
// from a menu command with the sockets bound and the store half loaded.
#pragma once

#include <QPointer>
#include <QWidget>

class MeterBar;

class frmMeter : public QWidget {
    Q_OBJECT
public:
    explicit frmMeter(QWidget* parent = nullptr);

    // Draws the bar to p percent (0 to 100). The same value again draws
    // nothing; a smaller one leaves the bar as long as it was.
    void Percent(int p);

    [[nodiscard]] int LastPercent() const { return last_; }
    [[nodiscard]] int Draws() const { return draws_; }  // how often Percent drew
    [[nodiscard]] int FilledWidth() const;               // of the bar, in pixels
    [[nodiscard]] QWidget* Bar() const;

private:
    MeterBar* bar_;
    int last_ = 0;
    int draws_ = 0;
};

// The loader's meter, kept in `meter` (its owner's slot for it): 0 to 100
// shows it (made on first use) at that value, a negative value closes it
// and empties the slot.
void ShowMeter(QPointer<frmMeter>& meter, QWidget* owner, int percent);
