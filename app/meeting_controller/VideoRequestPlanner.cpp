/*
 * Plans which remote streams to pull and how a recording is laid out, both from one input. The
 * recording is planned first because it is filled in during a local share too, when nothing is
 * pulled. Both plans look for a share, then the presenter, and last fall back to the grid, where
 * the recording lists closed cameras as Close and the requests leave them out.
 */
#include "meeting_controller/VideoRequestPlanner.h"

namespace {

QString requestNumber(const ConferenceViewModelPtr& vm)
{
    return vm && vm->member ? vm->member->number.value_or(QString()) : QString();
}

bool requestCameraOpen(const ConferenceViewModelPtr& vm)
{
    return vm && vm->member && !vm->member->isCloseVideo;
}

// An absent stream type counts as a share. A true result also proves that the member exists, which
// lets callers use s->member unchecked.
bool isShareStream(const ConferenceViewModelPtr& vm)
{
    return vm && vm->member && vm->member->stType.value_or(QString()) != QLatin1String("normal");
}

ConferenceViewModelPtr firstShare(const ConferenceSources& list)
{
    for (const auto& vm : list)
        if (isShareStream(vm))
            return vm;
    return nullptr;
}

ConferenceViewModelPtr firstWithNumber(const ConferenceSources& list, const QString& number)
{
    // An empty number would otherwise match a source without a member.
    if (number.isEmpty())
        return nullptr;
    for (const auto& vm : list)
        if (requestNumber(vm) == number)
            return vm;
    return nullptr;
}

// Size of a grid tile that is shown: the gallery's large one, the share's small one, else the code.
RTCResolutionType gridResolution(const VideoRequestInput& in, const ConferenceViewModelPtr& vm, RTCResolutionType main)
{
    const QString number = requestNumber(vm);
    // Checked first, so a source that is both curBig and small gets the main size. With n2 "h" the
    // remaining tiles get Large, but Small in the gallery.
    if (in.curBig && requestNumber(in.curBig) == number)
        return main;
    if (in.small && requestNumber(in.small) == number)
        return RTCResolutionType::Small;
    if (in.isGallery)
        return RTCResolutionType::Small;
    return tileResolutionCode(in.n2);
}

void planRecording(const VideoRequestInput& in, RTCResolutionType main, VideoRequestPlan& out)
{
    out.recordWinMode = QStringLiteral("speaker");
    // A local share without a large source falls through to the ordinary layouts.
    if (in.localShare && in.large) {
        out.recordParams = {{requestNumber(in.large), main}};
        return;
    }
    if (const auto s = firstShare(in.shown)) {
        out.recordParams = {{requestNumber(s), main}};
        const QString companion = s->member->scSourceNumber.value_or(QString());
        if (!companion.isEmpty())
            out.recordParams.emplace_back(companion, requestCameraOpen(s) ? RTCResolutionType::Small
                                                                          : RTCResolutionType::Close);
        return;
    }
    // The presenter keeps the first place even with a closed camera, and the own number takes the
    // second.
    if (const auto p = firstWithNumber(in.shown, in.presenter)) {
        out.recordParams = {{requestNumber(p), requestCameraOpen(p) ? main : RTCResolutionType::Close},
                            {in.ownNumber, in.banVideo ? RTCResolutionType::Close : RTCResolutionType::Small}};
        return;
    }
    out.recordWinMode = QStringLiteral("gallery");
    out.recordParams.clear();
    for (const auto& vm : in.shown)
        out.recordParams.emplace_back(requestNumber(vm), requestCameraOpen(vm) ? gridResolution(in, vm, main)
                                                                               : RTCResolutionType::Close);
}

} // namespace

RTCResolutionType mainResolution(const QString& n1)
{
    if (n1 == QLatin1String("m"))
        return RTCResolutionType::Middle;
    if (n1 == QLatin1String("l"))
        return RTCResolutionType::Small;
    return RTCResolutionType::Large;
}

RTCResolutionType tileResolutionCode(const QString& n2)
{
    if (n2 == QLatin1String("l"))
        return RTCResolutionType::Small;
    if (n2 == QLatin1String("h"))
        return RTCResolutionType::Large;
    return RTCResolutionType::Middle;
}

VideoRequestPlan VideoRequestPlanner::plan(const VideoRequestInput& in)
{
    VideoRequestPlan out;
    const RTCResolutionType main = mainResolution(in.n1);
    planRecording(in, main, out);
    if (in.localShare)
        return out;
    if (const auto s = firstShare(in.shown)) {
        const QString number = requestNumber(s);
        out.requests.emplace_back(number, main);
        if (requestCameraOpen(s)) {
            // Without a companion number, a number starting with 6 or 8 is requested twice unless
            // its type is scCamera: 61001 goes out at the main size and again as Small.
            const QString companion = s->member->scSourceNumber.value_or(QString());
            if (!companion.isEmpty())
                out.requests.emplace_back(companion, RTCResolutionType::Small);
            else if ((number.startsWith(QLatin1Char('6')) || number.startsWith(QLatin1Char('8')))
                     && s->member->stType.value_or(QString()) != QLatin1String("scCamera"))
                out.requests.emplace_back(number, RTCResolutionType::Small);
        }
        // Searched in all, since the own source may not be on the shown page.
        if (in.ownCameraEnabled)
            out.closeOwnCamera = firstWithNumber(in.all, in.ownNumber);
        return out;
    }
    // A presenter whose camera is closed does not end the planning here; the grid is requested
    // instead.
    if (const auto p = firstWithNumber(in.shown, in.presenter); p && requestCameraOpen(p)) {
        out.requests.emplace_back(requestNumber(p), main);
        return out;
    }
    // With n1 empty, n2 "l", curBig 1001 and no gallery, 1001 is pulled at Large and 1002 at
    // Small.
    for (const auto& vm : in.shown)
        if (requestNumber(vm) != in.ownNumber && requestCameraOpen(vm))
            out.requests.emplace_back(requestNumber(vm), gridResolution(in, vm, main));
    return out;
}
