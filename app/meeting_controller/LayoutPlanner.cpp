/*
 * Turns a snapshot of the meeting into a layout plan, touching no widget. The cases are tried in a
 * fixed order: a screen-only window returns early, an open whiteboard beats a share, and the rest
 * depends on whether a large source exists. Optional fields left unset mean that no decision was
 * made, so the caller must tell unset from false. The share button is decided last, for all cases
 * but the screen-only one.
 */
#include "meeting_controller/LayoutPlanner.h"

#include "core/Tools.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

QString plannerText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// A null model, a missing member and a missing number all give an empty string, so results can be
// compared without checks, but two unknown numbers compare equal.
QString plannerNumber(const ConferenceViewModelPtr& vm)
{
    return vm && vm->member ? plannerText(vm->member->number) : QString();
}

// A source without a member counts as closed, and an empty list gives true, so an empty meeting
// gets the avatar layout. Entries must not be null.
bool everyCameraClosed(const ConferenceSources& sources)
{
    return std::all_of(sources.begin(), sources.end(),
                       [](const ConferenceViewModelPtr& vm) { return !vm->member || vm->member->isCloseVideo; });
}

bool isCameraOrMicAct(const std::optional<int>& act)
{
    return act && (*act == 0 || *act == 1);
}

// Tiles or avatars when nothing is large (step 6 of the update).
void planWithoutLarge(const LayoutInput& in, LayoutPlan& plan)
{
    const bool allClosed = everyCameraClosed(in.sources);
    const auto avatarPlan = [&] {
        plan.style = RoomViewStyles::avatar{in.sources};
        plan.layoutEnabled = false;
        plan.requestNoVideo = true;
    };
    if (in.curType == CurrentViewType::gallery) {
        plan.resetShareUpdate = true;
        plan.remarkShown = false;
        plan.hideWhiteboardTool = true;
        if (allClosed) {
            avatarPlan();
            return;
        }
        plan.layoutEnabled = true;
        ConferenceViewModelPtr chosen;
        // The big source is looked up again by number, so the plan carries the model from the
        // current list. If it has left or closed its camera, nothing is chosen and the tiles are
        // used.
        if (in.curBig) {
            const QString big = plannerNumber(in.curBig);
            for (const auto& vm : in.sources)
                if (plannerNumber(vm) == big && vm->member && !vm->member->isCloseVideo) {
                    chosen = vm;
                    break;
                }
        }
        if (chosen)
            plan.style = RoomViewStyles::gallery{chosen, in.sources};
        else
            plan.style = RoomViewStyles::tile{meetingTilePageConfig(), in.sources};
        return;
    }
    // During a local share outside the gallery the plan stays untouched, and the style remains
    // unset.
    if (in.localShare)
        return;
    plan.resetShareUpdate = true;
    plan.remarkShown = false;
    plan.hideWhiteboardTool = true;
    if (allClosed) {
        avatarPlan();
        return;
    }
    plan.style = RoomViewStyles::tile{meetingTilePageConfig(), in.sources};
    plan.layoutEnabled = true;
}

void planWithLarge(const LayoutInput& in, LayoutPlan& plan)
{
    const auto& large = in.large;
    const auto shareLayout = [&] {
        plan.layoutEnabled = true;
        plan.updateRemarkForLarge = true;
        plan.style = RoomViewStyles::shareScreen{large, in.small};
    };
    // After a share stops, the layout is applied whatever numbers changed; isVideoCmd stays unset
    // on this path.
    if (in.fromStopShare) {
        shareLayout();
        return;
    }
    // These codes mark a stream change, as opposed to a mere state change of a member.
    const bool streamChange = in.actTypeUser == 6 || in.actTypeOther == 9;
    const QString largeNumber = plannerNumber(large);
    const bool concernsLarge = in.numbers.contains(largeNumber);
    const bool largeIsNormal = large->member && plannerText(large->member->stType) == QLatin1String("normal");
    bool videoCmd = false;
    bool relayout = false;
    // Decides whether the change deserves a new layout. A large number starting with 109 qualifies
    // whenever it is listed. Otherwise, for large "2001" listed with user act 0, stType "normal"
    // gives a relayout here with videoCmd false; another stType gives none here and is caught by
    // the test after the chain.
    if (concernsLarge && largeNumber.startsWith(QLatin1String("109"))) {
        relayout = true;
    } else if (concernsLarge && !streamChange) {
        relayout = largeIsNormal;
    } else if (concernsLarge && in.actTypeUser != 6) {
        relayout = true;
    } else if (concernsLarge) {
        relayout = true;
        // User act 6 on the large source also asks for its old video view to be dropped.
        plan.dropLargeVideoView = true;
    } else if (in.small && in.numbers.contains(plannerNumber(in.small))) {
        videoCmd = isCameraOrMicAct(in.actTypeUser);
        relayout = videoCmd;
    } else {
        // Changes that concern neither the large nor the small source matter only if a share
        // number is among them.
        relayout = std::any_of(in.numbers.begin(), in.numbers.end(),
                               [](const QString& n) { return n.startsWith(QLatin1String("109")); });
    }
    // Second chance for a large source that is not "normal": acts 0 and 1 still cause a relayout,
    // now marked as a video command. Act 3, for example, leaves both false.
    if (concernsLarge && !relayout) {
        videoCmd = isCameraOrMicAct(in.actTypeUser);
        relayout = videoCmd;
    }
    // Set before the early return, so the caller gets it even when the layout stays.
    plan.isVideoCmd = videoCmd;
    if (!relayout)
        return;
    const bool wasShare = in.curType == CurrentViewType::shareScreen;
    shareLayout();
    // The notice belongs to the moment a share first appears; once the container shows the share
    // layout, further stream changes do not repeat it. An unset view type counts as not showing a
    // share.
    if (in.shareUpdateType.kind == ShareUpdateType::Kind::initInfo && !videoCmd && streamChange && !wasShare) {
        plan.shareLoading = !in.isScreenSharePuased;
        ShareNotice notice;
        notice.name = in.small && in.small->member ? plannerText(in.small->member->nickName)
                                                   : in.shareUpdateType.nickName;
        notice.paused = in.isScreenSharePuased;
        const bool cameraOpen = large->member && !large->member->isCloseVideo;
        const bool sharedCamera = large->member && plannerText(large->member->stType) == QLatin1String("scCamera");
        // True for just one combination: stType "scCamera" with the member's camera closed. An
        // open camera, or another stType, gives false.
        notice.asTitle = !(cameraOpen || !sharedCamera);
        plan.notice = notice;
    }
}

} // namespace

PageConfig meetingTilePageConfig()
{
    PageConfig config;
    config.pageControlWidth = 200;
    config.pageControlHeight = 20;
    config.pageControlVerticalDistanceFromBottom = 20;
    config.pageTransitionStyle = PageTransitionStyle::HorizontalStrip;
    return config;
}

QString whiteboardJoinJson(const QString& nickName, const QString& number, const QString& sessionId,
                           const QString& openerNumber, const QString& marsHost)
{
    nlohmann::json d; // keys come out sorted
    d["nickName"] = nickName.toStdString();
    d["number"] = number.toStdString();
    d["role"] = number == openerNumber ? 0 : 1;
    d["sessionId"] = sessionId.toStdString();
    d["owerNumber"] = openerNumber.toStdString();
    d["marsHost"] = marsHost.toStdString();
    d["isInfinity"] = 0;
    return Tools::jsonString(d);
}

LayoutPlan LayoutPlanner::plan(const LayoutInput& in)
{
    LayoutPlan plan;
    if (in.isScreenOnlyWindow) {
        plan.style = RoomViewStyles::screenOnly{in.sources};
        // Without a room the style alone is planned.
        if (!in.hasRoom)
            return plan;
        const auto host = std::find_if(in.sources.begin(), in.sources.end(), [&](const ConferenceViewModelPtr& vm) {
            return plannerNumber(vm) == in.hostNumber;
        });
        if (host == in.sources.end())
            return plan;
        plan.updateScreenOnly = true;
        plan.screenOnlyHostName = plannerText((*host)->member->nickName);
        plan.screenOnlyWhiteboardName = in.whiteboardOwnerName;
        // Sharing is offered while nobody shares and no whiteboard is open.
        plan.shareEnabled = !in.large && in.whiteboardOwnerName.isEmpty();
        return plan;
    }

    // The first source with an open whiteboard counts as the opener. Without a room it is ignored
    // and the large-source rules apply.
    const auto opener = std::find_if(in.sources.begin(), in.sources.end(), [](const ConferenceViewModelPtr& vm) {
        return vm->member && vm->member->whiteBoardIsOpen;
    });
    if (opener != in.sources.end() && in.hasRoom) {
        plan.whiteboardJoin = whiteboardJoinJson(in.myselfNickName, in.myselfNumber, in.sessionId,
                                                 plannerNumber(*opener), in.marsHost);
        plan.whiteboardOpenerName = plannerText((*opener)->member->nickName);
        plan.style = RoomViewStyles::whiteboard{};
        plan.remarkShown = true;
        plan.requestNoVideo = true;
        plan.stopVideoSender = true;
        plan.disableCameraButtons = true;
        plan.shareEnabled = false;
    } else if (!in.large) {
        planWithoutLarge(in, plan);
    } else {
        planWithLarge(in, plan);
    }

    // Hidden while a large source exists that is not the own presenter. With own number "2001", a
    // presenting large "2001" keeps the button and "2002" hides it; with no large source it is
    // shown.
    const bool hide = in.large && (!in.large->member || !in.large->member->isPresenter
                                   || plannerNumber(in.large) != in.ownNumber);
    plan.hideShareButton = hide;
    return plan;
}
