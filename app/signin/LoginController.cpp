#include "signin/LoginController.h"

#include "signin/LoginViewModel.h"

#include <QPushButton>

LoginController::LoginController(QWidget* parent) : QWidget(parent), btnBack(new QPushButton(QStringLiteral("<"), this))
{
    setObjectName(QStringLiteral("LoginController"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    btnBack->setGeometry(14, 20, 20, 20);
    btnBack->setFlat(true);
}

LoginController::~LoginController() = default;

void LoginController::setViewModel(std::unique_ptr<LoginViewModel> model)
{
    viewModel_ = std::move(model);
    auto in = *viewModel_->input;
    connect(btnBack, &QPushButton::clicked, this, [in] { in.backTap.onNext({}); });
}
