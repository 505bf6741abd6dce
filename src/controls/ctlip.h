// ctlIP: one IPv4 address typed into four number boxes that behave as one
// field. "." moves on, Backspace and the arrows cross between the boxes at
// their edges, only digits are taken; leaving a box shows its number (at
// most 255), and leaving the control shows the address in canonical form.
#pragma once

#include <QFrame>
#include <QLineEdit>

#include <array>

class QLabel;

class ctlIP;

// One of the four number boxes.
class IPBox : public QLineEdit {
    Q_OBJECT
public:
    IPBox(ctlIP* owner, int index, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    ctlIP* owner_;
    int index_;
};

class ctlIP : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    explicit ctlIP(QWidget* parent = nullptr);

    // The boxes joined with "." in canonical form; "" for 0.0.0.0.
    [[nodiscard]] QString Text() const;
    // Shows the canonical form of `text`; no address empties all four boxes.
    void SetText(const QString& text);

    [[nodiscard]] IPBox* Box(int i) const { return boxes_.at(static_cast<size_t>(i)); }
    // Moves the focus into box `i` with its text selected.
    void FocusBox(int i);
    // Applies the leave rules of every box and of the control, as leaving
    // it would (for an OK button that reads the fields at once).
    void Normalise();
    // The number box text a box shows once left: leading digits, at most 255.
    [[nodiscard]] static QString BoxNumber(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The focus came into the control from outside it.
    void Entered();
    // The focus left the control; the boxes show the canonical form.
    void Left();

private:
    friend class IPBox;
    void BoxFocusIn(int index, QWidget* from);
    void BoxFocusOut(int index, QWidget* to);
    [[nodiscard]] bool Owns(const QWidget* w) const;

    std::array<IPBox*, 4> boxes_{};
    std::array<QLabel*, 3> dots_{};
    bool inside_ = false;  // the focus is in one of the boxes
};
