#include "signalling/BaseRequest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A request kind as the groups define them: the constructor sets group,
// member and awaited reply, and leaves the server type 0.
class VersionRequest : public BaseRequest {
public:
    VersionRequest()
    {
        reqType = 0;
        reqSubType = 3;
        recvType = QStringLiteral("version_info");
    }
    QString appVersion;
};

} // namespace

TEST(BaseRequest, PlainRequestIsAllZeroOrNull)
{
    const BaseRequest r;
    EXPECT_TRUE(r.recvType.isNull());
    EXPECT_EQ(r.reqType, 0u);
    EXPECT_EQ(r.serverType, 0u);
    EXPECT_EQ(r.reqSubType, 0u);
    EXPECT_TRUE(r.winMode.isNull());
    EXPECT_TRUE(r.remoteVideo.is_null());
}

TEST(BaseRequest, RequestForAReplyUsesServerTypeOne)
{
    BaseRequest r(QStringLiteral("Base_Logout"));
    EXPECT_EQ(r.recvType, QStringLiteral("Base_Logout"));
    EXPECT_EQ(r.serverType, 1u);
    EXPECT_EQ(r.reqType, 0u);
    EXPECT_EQ(r.reqSubType, 0u);
    r.reqSubType = 1;
    EXPECT_EQ(r.reqSubType, 1u);
}

TEST(BaseRequest, SubclassesKeepServerTypeZeroAndAreRecognisedThroughTheBase)
{
    std::unique_ptr<BaseRequest> r = std::make_unique<VersionRequest>();
    EXPECT_EQ(r->serverType, 0u);
    EXPECT_EQ(r->recvType, QStringLiteral("version_info"));
    EXPECT_EQ(r->reqSubType, 3u);
    EXPECT_NE(dynamic_cast<VersionRequest*>(r.get()), nullptr);
    EXPECT_EQ(dynamic_cast<VersionRequest*>(std::make_unique<BaseRequest>().get()), nullptr);
}
