// The process's trust store: loaded once, shared by every session, loaded
// anew when SSL_CERT_FILE or the file it names changes; roots of the
// owner's own replace it.

#include "engine/net/tls_trust_store.h"

#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Records the function name of each complaint, or "none found" when none is given. The callback
// captures `this`, so the Complaints object must outlive every Get call that uses it.
struct Complaints
{
    std::vector<std::string> functions;
    CTlsTrustStore::Complaint Collect()
    {
        return [this](int, const char* function, LogMessageType) {
            functions.push_back(function ? function : "none found");
        };
    }
};

TEST(TlsTrustStore, LoadedOnceAndAgainWhenTheStoreChanges)
{
    const std::string dir = ks::test::MakeTempDir("trust");
    const std::string ca = dir + "/ca.pem";
    std::filesystem::copy_file(ks::test::SharedCertificates().CaFile(), ca);
    setenv("SSL_CERT_FILE", ca.c_str(), 1);

    Complaints complaints;
    // Default anchors, loaded from the file that SSL_CERT_FILE names. A second Get returning the
    // same handle shows the store is shared.
    const CTlsTrustStore::Credentials first = CTlsTrustStore::Get(CTlsTrustAnchors(), complaints.Collect());
    ASSERT_TRUE(first);
    EXPECT_EQ(CTlsTrustStore::Get(CTlsTrustAnchors(), complaints.Collect()), first) << "shared, not loaded again";

    // Another file: loaded anew; what a session holds stays valid.
    const std::string other = dir + "/other.pem";
    std::filesystem::copy_file(ca, other);
    setenv("SSL_CERT_FILE", other.c_str(), 1);
    // Changing the variable gives a new handle, while `first` is still held and usable.
    const CTlsTrustStore::Credentials second = CTlsTrustStore::Get(CTlsTrustAnchors(), complaints.Collect());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);

    // The same name with new contents: loaded anew.
    std::filesystem::remove(other);
    std::filesystem::copy_file(ks::test::SharedCertificates().CaFile(), other);
    // Same path with replaced contents: again a new handle. None of these three loads complains.
    const CTlsTrustStore::Credentials third = CTlsTrustStore::Get(CTlsTrustAnchors(), complaints.Collect());
    EXPECT_NE(third, second);
    EXPECT_TRUE(complaints.functions.empty());

    // A file without authorities is reported, and reported once.
    const std::string empty = dir + "/empty.pem";
    // An empty file holds no authorities. Two Gets on it yield a single complaint, so a repeat
    // does not complain again.
    std::ofstream(empty).flush();
    setenv("SSL_CERT_FILE", empty.c_str(), 1);
    CTlsTrustStore::Get(CTlsTrustAnchors(), complaints.Collect());
    CTlsTrustStore::Get(CTlsTrustAnchors(), complaints.Collect());
    EXPECT_EQ(complaints.functions.size(), 1u);
    // Unset so later tests do not load a file from this temporary directory.
    unsetenv("SSL_CERT_FILE");
}

TEST(TlsTrustStore, GivenRootsAreLoadedAloneAndNoRootsTrustNothing)
{
    setenv("SSL_CERT_FILE", ks::test::SharedCertificates().CaFile().c_str(), 1);
    Complaints complaints;
    const CTlsTrustStore::Credentials store = CTlsTrustStore::Get(CTlsTrustAnchors(), complaints.Collect());
    ks::test::TestCertificates other;
    std::ifstream in(other.CaFile());
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The PEM of a different CA, given as the owner's roots, yields credentials distinct from the
    // default store, without a complaint.
    const CTlsTrustStore::Credentials roots = CTlsTrustStore::Get(CTlsTrustAnchors::Roots(pem), complaints.Collect());
    ASSERT_TRUE(roots);
    EXPECT_NE(roots, store);
    EXPECT_TRUE(complaints.functions.empty());

    // Roots with no PEM still yield credentials, and the one complaint carries no function name.
    EXPECT_TRUE(CTlsTrustStore::Get(CTlsTrustAnchors::Roots(""), complaints.Collect()));
    EXPECT_EQ(complaints.functions, std::vector<std::string>{"none found"});
    unsetenv("SSL_CERT_FILE");
}

}  // namespace
