#pragma once
// The thin strip under the content box: the package's branding text (its install script's
// "Branding Text") embossed, then a rule to the right of the text; without a text, the rule alone.
#include <QWidget>

class MyBrandingView : public QWidget {
    Q_OBJECT
public:
    explicit MyBrandingView(QWidget *parent = nullptr);
    const QString &text() const { return text_; }
    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};
