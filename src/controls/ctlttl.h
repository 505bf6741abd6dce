// ctlTTL: a time span as days, hours and minutes, each a spin box, read and
// written as whole seconds. While the operator types, an hour or minute past
// its range counts as typed; leaving the box brings back the last value that
// was in range.
#pragma once

#include <QSpinBox>
#include <QWidget>

#include <array>

class QLabel;

namespace ttl {

constexpr int kMaxSeconds = 9 * 86400 + 23 * 3600 + 59 * 60;  // 863940, the most the boxes show

// The number at the start of a box's text: its leading digits, 0 for none.
[[nodiscard]] int LeadingNumber(const QString& text);

}  // namespace ttl

// One field: a spin box whose text may be any text up to its length limit.
class TTLBox : public QSpinBox {
    Q_OBJECT
public:
    TTLBox(int maxValue, int maxLength, QWidget* parent = nullptr);
    [[nodiscard]] QLineEdit* Edit() const { return lineEdit(); }

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
    void fixup(QString& input) const override;
    void focusInEvent(QFocusEvent* e) override;

private:
    int maxLength_;
};

class ctlTTL : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Seconds READ Seconds WRITE SetSeconds NOTIFY SecondsChanged)
    Q_PROPERTY(int WhatsThisHelpIDD READ WhatsThisHelpIDD WRITE SetWhatsThisHelpIDD)
public:
    enum Field { Days = 0, Hours = 1, Minutes = 2 };

    explicit ctlTTL(QWidget* parent = nullptr);

    // days x 86400 + hours x 3600 + minutes x 60, the boxes read as typed.
    [[nodiscard]] int Seconds() const { return seconds_; }
    // Shows `s` (above 863999 shown as 863940, below 0 as 0; leftover
    // seconds dropped); Seconds then reads the span as shown.
    void SetSeconds(int s);
    // What leaving each box does, for a dialog that reads the span while the
    // focus may still be in a box: values past their range fall back.
    void Settle();
    [[nodiscard]] int WhatsThisHelpIDD() const { return helpId_; }
    // Passed on to every label and box as their "WhatsThisHelpIDD" property.
    void SetWhatsThisHelpIDD(int id);

    [[nodiscard]] TTLBox* Box(Field f) const { return boxes_[f]; }
    [[nodiscard]] QLabel* Label(Field f) const { return labels_[f]; }

signals:
    void SecondsChanged(int seconds);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Recount();

    std::array<TTLBox*, 3> boxes_{};
    std::array<QLabel*, 3> labels_{};
    int seconds_ = 0;
    int helpId_ = 0;
};
