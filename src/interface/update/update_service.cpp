/*
 * Builds the update service description from the build settings and the build information. In test
 * builds, a copy stored by OverrideForTests replaces it, and Get returns that copy by value.
 */
#include "interface/update/update_service.h"

#include "interface/app/buildinfo.h"
#include "service_config.h"

#include <memory>

namespace {

#ifdef KS_TEST_SEAMS
std::unique_ptr<CUpdateService>& Override()
{
    static std::unique_ptr<CUpdateService> service;
    return service;
}
#endif

}  // namespace

CUpdateService CUpdateService::Get()
{
#ifdef KS_TEST_SEAMS
    if (Override()) {
        return *Override();
    }
#endif
    CUpdateService service;
    service.checkUrl = wxString::FromUTF8(KS_UPDATE_URL);
    service.rootPem = kUpdateRootPem;
    service.version = CBuildInfo::GetVersion();
    service.buildType = CBuildInfo::GetBuildType();
    service.buildDate = CBuildInfo::GetBuildDate();
    service.host = CBuildInfo::GetHostname();
    return service;
}

#ifdef KS_TEST_SEAMS
void CUpdateService::OverrideForTests(const CUpdateService* service)
{
    // Stores a copy, so the caller's object need not outlive the call; null clears the copy.
    Override() = service ? std::make_unique<CUpdateService>(*service) : nullptr;
}
#endif
