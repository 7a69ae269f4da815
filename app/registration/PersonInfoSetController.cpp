/*
 * Collects the avatar, nickname and password of a new account and feeds them to the model. The
 * text fields reach it through bound relays, whose changes also update the Complete button. The
 * avatar takes another path: a tap opens the picker, its callback calls takePicture, and the
 * encoded picture is written straight into the model's avatarStr. The picker may answer late, so
 * its callback holds the page weakly.
 */
#include "registration/PersonInfoSetController.h"

#include "registration/PersonInfoSetViewModel.h"

#include "signin/CodePanel.h"
#include "signin/LoginCoordinate.h"

#include "base/PictureTaker.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/TabLoop.h"
#include "kit/TextField.h"
#include "l10n/Localizer.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>

namespace {

// One side length serves the picture sent, the button's size and its corner radius, which keeps
// the three in step.
constexpr int kHeaderSide = 100;

// The avatar as it is sent: the picture stretched to 100 x 100 pixels, as
// "data:image/png;base64," and the Base64 text of its PNG; nothing when it
// cannot be encoded.
std::optional<QString> avatarDataUrl(const QImage& picture, QImage* scaled)
{
    if (picture.isNull())
        return std::nullopt;
    // The scale of 1.0 goes with the size in pixels, 100 by 100. The result is decoded again
    // below, so the page keeps the very picture that is sent.
    const auto png = scaledImageData(picture, "PNG", QSizeF(kHeaderSide, kHeaderSide), 1.0f);
    if (!png)
        return std::nullopt;
    *scaled = QImage::fromData(*png, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png->toBase64());
}

// The picture as the round button shows it.
QPixmap roundHeader(const QImage& picture)
{
    // Proportions are not kept: a 300 x 200 picture is squeezed to 100 x 100 before it is made
    // round.
    const QSize side(kHeaderSide, kHeaderSide);
    return QPixmap::fromImage(roundImage(picture.scaled(side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), side));
}

} // namespace

PersonInfoSetController::PersonInfoSetController(std::unique_ptr<PersonInfoSetViewModel> model,
                                                 std::shared_ptr<PictureTaker> picker)
    : AccountFormPage(QStringLiteral("PersonInfoSetController")),
      lblCurTitle(makeLabel(QStringLiteral("PingFangSC-Medium"), 20)),
      btnHeader(new FlatButton(this)),
      lblNameTitle(makeLabel(QStringLiteral("PingFangSC-Medium"), 14)),
      txtName(makeTextField()),
      line1(makeLine()),
      lblPwdTitle(makeLabel(QStringLiteral("PingFangSC-Medium"), 14)),
      txtPwd(makeSecureField()),
      line2(makeLine()),
      txtPwdAgain(makeSecureField()),
      line3(makeLine()),
      btnNameClear(addClearButton(txtName)),
      btnPwdClear(addClearButton(txtPwd)),
      btnAgainClear(addClearButton(txtPwdAgain)),
      viewModel_(std::move(model)),
      picker_(std::move(picker))
{
    lblCurTitle->setAlignment(Qt::AlignCenter);
    lblCurTitle->setWordWrap(true);
    btnHeader->setTitle(QString());
    btnHeader->setButtonColor(Qt::transparent);
    btnHeader->setActiveButtonColor(Qt::transparent);
    // Half the side, 50 of 100, turns the square button into a circle.
    btnHeader->setCornerRadius_cus(kHeaderSide / 2);
    btnHeader->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnHeader->setImage(roundHeader(svgPixmap(QStringLiteral(":/images/home_default_header.svg"),
                                              QSize(kHeaderSide, kHeaderSide))
                                        .toImage()));
    auto* fade = new QGraphicsOpacityEffect(btnHeader);
    fade->setOpacity(1.0);
    btnHeader->setGraphicsEffect(fade);
    // The button owns the effect and deletes it when it is destroyed or given another one; the
    // weak pointer is null from then on.
    QPointer<QGraphicsOpacityEffect> weakFade(fade);
    // The pointer entering dims the avatar to 0.8; every other mouse event sets it back to full
    // opacity.
    btnHeader->setupMouseCallback([weakFade](MouseType type, QEvent*) {
        if (weakFade)
            weakFade->setOpacity(type == MouseType::enter ? 0.8 : 1.0);
    });
    installTabLoop({txtName, txtPwd, txtPwdAgain});

    PersonInfoSetViewModel& vm = *viewModel_;
    const auto& in = *vm.input;
    // The page hands over the model's own subjects, so taps on back and Complete reach the model,
    // and its errors come back to the page's alerts.
    setupForm(vm.coordinate->services()->alerts, in.backTap, in.completeTap, vm.output->error);
    QPointer<PersonInfoSetController> weak(this);
    throttledTaps(btnHeader, [weak] {
        if (weak)
            weak->showPictureTaker();
    }).endWith(this);
    bindText(txtName, in.name);
    bindText(txtPwd, in.pwd);
    bindText(txtPwdAgain, in.repwd);
    // Each of the three texts counts towards the button, so a change in one of them runs the whole
    // test again.
    watch({&in.name, &in.pwd, &in.repwd}, [this] { updateCompleteButton(); });
    reloadTexts();
}

PersonInfoSetController::~PersonInfoSetController() = default;

void PersonInfoSetController::updateCompleteButton()
{
    // Lengths alone are tested here. Two different passwords of six characters enable the button,
    // and the model refuses them on Complete.
    const auto& in = *viewModel_->input;
    setCompleteEnabled(hasCharacters(in.name.value(), 1) && hasCharacters(in.pwd.value(), 6)
                       && hasCharacters(in.repwd.value(), 6));
}

void PersonInfoSetController::showPictureTaker()
{
    // Without a picker the tap does nothing, and the registration can go on without an avatar.
    if (!picker_)
        return;
    PictureTaker::Options options;
    // Unset until a first picture is taken; later the picker starts from the 100 x 100 version,
    // not from the file first chosen.
    options.inputImage = avatar;
    options.showEffects = false;
    options.allowsVideoCapture = true;
    // The page may be closed while the picker is open; the callback then finds null and drops the
    // picture.
    QPointer<PersonInfoSetController> weak(this);
    picker_->begin(window(), options, [weak](int returnCode, const PickedPicture& picked) {
        // A confirmed picker without a picture leaves the avatar as it was.
        if (weak && returnCode == PictureTaker::returnCodeOK && !picked.output.isNull())
            weak->takePicture(picked.output);
    });
}

void PersonInfoSetController::takePicture(const QImage& picture)
{
    QImage square;
    // Encoding comes first. If it fails, the stored avatar, the button and the model's text all
    // keep the previous picture, so what is shown and what is sent stay the same.
    const auto dataUrl = avatarDataUrl(picture, &square);
    if (!dataUrl)
        return;
    avatar = square;
    btnHeader->setImage(roundHeader(square));
    viewModel_->avatarStr = dataUrl;
}

void PersonInfoSetController::reloadTexts()
{
    lblCurTitle->setText(l10n::text(QStringLiteral("person_info_set")));
    lblNameTitle->setText(l10n::text(QStringLiteral("name")));
    lblPwdTitle->setText(l10n::text(QStringLiteral("password")));
    txtName->setPlaceholderText(l10n::text(QStringLiteral("name_placehold")));
    txtPwd->setPlaceholderText(l10n::text(QStringLiteral("password_placehold")));
    txtPwdAgain->setPlaceholderText(l10n::text(QStringLiteral("password_confirm_placehold")));
    btnComplete->setTitle(l10n::text(QStringLiteral("complete")));
    relayout();
}

void PersonInfoSetController::layoutControls()
{
    const int w = width();
    btnBack->setGeometry(14, 20, 25, 25);
    // The title wraps at a fixed width of 323, so its height depends on the language; everything
    // below is placed from its lower edge.
    lblCurTitle->setGeometry((w - 323) / 2, 60, 323, lblCurTitle->heightForWidth(323));
    btnHeader->setGeometry((w - kHeaderSide) / 2, below(lblCurTitle, 20), kHeaderSide, kHeaderSide);
    const int fieldWidth = w - 20 - 50;
    // The 170 spans the avatar: 20 above it, its side of 100, and 50 down to the caption. A change
    // to kHeaderSide or to the gap above must be carried over here.
    placeCaption(lblNameTitle, 20, below(lblCurTitle, 170), fieldWidth);
    placeRow(txtName, line1, 20, below(lblNameTitle, 10), fieldWidth, 30);
    placeCaption(lblPwdTitle, 20, below(line1, 30), fieldWidth);
    placeRow(txtPwd, line2, 20, below(lblPwdTitle, 10), fieldWidth, 30);
    placeRow(txtPwdAgain, line3, 20, below(line2, 30), fieldWidth, 30);
    // At a width of 380 the fields are 310 wide and the button 340, which leaves 20 on either side
    // of it.
    btnComplete->setGeometry(20, below(line3, 45), fieldWidth + 30, 40);
}
