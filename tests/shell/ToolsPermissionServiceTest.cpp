#include "shell/ToolsPermissionService.h"

#include "support/SingleAnswer.h"

#include <gtest/gtest.h>

TEST(ToolsPermissionService, EachAnswerIsOneValueOnTheMainThreadThenCompletion)
{
    ToolsPermissionService service;
    for (auto single : {service.mediaAccess(MediaType::video), service.mediaAccess(MediaType::audio),
                        service.screenCaptureAccess()}) {
        testsupport::expectOneValueOnTheMainThreadThenCompletion(single);
    }
}
