#include <gtest/gtest.h>

#include "ComBase.h"
#include "Helper/ComRef.h"

namespace {

struct IProbe : IUnknown {
    VC_COM_INTERFACE(IProbe, IUnknown, 0x7F01);
};

// Counts its releases; its last release may look back at the pointer that held it.
class Probe final : public ComObject<IProbe> {
public:
    explicit Probe(int* releases, IProbe** holder = nullptr) : releases_(releases), holder_(holder) {}
    ULONG Release() override {
        ++*releases_;
        if (holder_) seenInHolder_ = *holder_;
        return ComObject::Release();
    }
    static IProbe* seenInHolder_;

private:
    int* releases_;
    IProbe** holder_;
};
IProbe* Probe::seenInHolder_ = nullptr;

}  // namespace

TEST(ComRefTest, ReleaseAndClearReleasesOnceAndClears) {
    const long live = ComLiveObjects();
    int releases = 0;
    IProbe* p = new Probe(&releases);
    IProbe* other = p;
    p->AddRef();  // two references: p's and other's
    ReleaseAndClear(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(releases, 1);
    ReleaseAndClear(p);  // nothing left to release
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(ComLiveObjects(), live + 1) << "other's reference is still out";
    other->Release();

    // The pointer is cleared before the release runs, so whatever the last
    // release reaches (a teardown that looks at the member) sees it gone.
    IProbe* member = nullptr;
    member = new Probe(&releases, &member);
    Probe::seenInHolder_ = member;
    ReleaseAndClear(member);
    EXPECT_EQ(Probe::seenInHolder_, nullptr);
    EXPECT_EQ(ComLiveObjects(), live);
}

TEST(ComRefTest, ComRefReleasesWhatItHoldsOnEveryPath) {
    const long live = ComLiveObjects();
    int releases = 0;
    {
        ComRef<IProbe> a;
        *a.Out() = new Probe(&releases);
        ComRef<IProbe> b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        *b.Out() = new Probe(&releases);  // Out releases what b held
        EXPECT_EQ(releases, 1);
        IProbe* kept = b.Detach();
        EXPECT_FALSE(b);
        kept->Release();
        EXPECT_EQ(releases, 2);
        *a.Out() = new Probe(&releases);
    }
    EXPECT_EQ(releases, 3);
    EXPECT_EQ(ComLiveObjects(), live);
}
