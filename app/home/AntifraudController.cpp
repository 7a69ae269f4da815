#include "home/AntifraudController.h"

#include "home/HomeLooks.h"

#include "kit/FlatButton.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

AntifraudController::AntifraudController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AntifraudController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#AntifraudController { background: white; border-radius: 4px; }"));
    setFixedSize(360, 300);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 16);
    root->setSpacing(8);
    auto title = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setFont(home_look::medium(14));
        return label;
    };
    auto body = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setFont(home_look::regular(12));
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: #666666;"));
        return label;
    };
    lblEnTitle = title(QStringLiteral("Beware of fraud"));
    lblEnDesc = body(QStringLiteral("Never share verification codes or send money to anyone you only met in a "
                                    "meeting. Staff will never ask for your password."));
    lblCNTitle = title(QStringLiteral("谨防诈骗"));
    lblCNDesc = body(QStringLiteral("请勿向会议中结识的陌生人透露验证码或转账，工作人员不会索要您的密码。"));
    for (QLabel* l : {lblEnTitle, lblEnDesc, lblCNTitle, lblCNDesc})
        root->addWidget(l);
    root->addStretch(1);
    btnKnow = new FlatButton(this);
    btnKnow->setObjectName(QStringLiteral("btnKnow"));
    btnKnow->setFixedHeight(36);
    btnKnow->setFont(home_look::medium(15));
    btnKnow->setTitle(QStringLiteral("OK / 知道了"));
    btnKnow->setTextColor(home_look::blue);
    btnKnow->setActiveTextColor(QColor(0x03, 0x64, 0xCF));
    btnKnow->setButtonColor(Qt::white);
    btnKnow->setActiveButtonColor(Qt::white);
    btnKnow->setBorderWidth_cus(0);
    btnKnow->applyStateColors(false);
    root->addWidget(btnKnow);
    QPointer<AntifraudController> weak(this);
    btnKnow->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        const QColor color = type == MouseType::down   ? QColor(0x03, 0x64, 0xCF)
                             : type == MouseType::exit ? home_look::blue
                                                       : QColor(0x23, 0x8B, 0xFD);
        weak->btnKnow->setButtonColor(color);
        weak->btnKnow->applyStateColors(true);
    });
    connect(btnKnow, &QAbstractButton::clicked, this, &AntifraudController::acknowledge);
}

void AntifraudController::acknowledge()
{
    if (clickHandler)
        clickHandler(AlertClickType::cancel);
    if (QWidget* w = window())
        w->close();
}
