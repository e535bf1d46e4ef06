/*
 * Checks interface lookup and lifetime counting of a COM object built on ComObject, using a small
 * interface hierarchy with one class that implements two branches of it.
 */
#include <gtest/gtest.h>

#include "ComBase.h"
#include "SimMachineTest.h"

namespace {
struct IAnimal : IUnknown {
    VC_COM_INTERFACE(IAnimal, IUnknown, 0x7001);
    virtual int Legs() = 0;
};
struct IDog : IAnimal {
    VC_COM_INTERFACE(IDog, IAnimal, 0x7002);
    virtual int Barks() = 0;
};
struct IPet : IUnknown {
    VC_COM_INTERFACE(IPet, IUnknown, 0x7003);
    virtual int Name() = 0;
};
struct IFish : IUnknown {
    VC_COM_INTERFACE(IFish, IUnknown, 0x7004);
};

// IAnimal is not listed here; it is reachable only as the base of IDog.
class Dog final : public ComObject<IDog, IPet> {
public:
    int Legs() override { return 4; }
    int Barks() override { return 2; }
    int Name() override { return 7; }
};
}  // namespace

class ComBaseTest : public SimMachineTest {};

TEST_F(ComBaseTest, QueryInterfaceAnswersTheChainAndTheExtraInterfaces) {
    Dog* dog = new Dog;
    IAnimal* animal = nullptr;
    ASSERT_EQ(dog->QueryInterface(IID_PPV_ARGS(&animal)), S_OK);
    EXPECT_EQ(animal->Legs(), 4);
    IPet* pet = nullptr;
    ASSERT_EQ(animal->QueryInterface(IID_PPV_ARGS(&pet)), S_OK);
    EXPECT_EQ(pet->Name(), 7);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(pet->QueryInterface(IidOf<IUnknown>(), reinterpret_cast<void**>(&unknown)), S_OK);
    // Starts non-null so that the check below proves the failed query cleared it.
    IFish* fish = reinterpret_cast<IFish*>(1);
    EXPECT_EQ(dog->QueryInterface(IID_PPV_ARGS(&fish)), E_NOINTERFACE);
    EXPECT_EQ(fish, nullptr);
    EXPECT_EQ(dog->QueryInterface(IidOf<IFish>(), nullptr), E_POINTER);
    // One reference from new plus one for each of the three successful queries; the two failed
    // ones add none.
    EXPECT_EQ(dog->RefCount(), 4u);
    unknown->Release();
    pet->Release();
    animal->Release();
    EXPECT_EQ(dog->Release(), 0u);
}

TEST_F(ComBaseTest, LiveObjectsAreCountedUntilTheLastRelease) {
    // Counts are compared with this baseline, so objects already alive do not matter.
    const long before = ComLiveObjects();
    Dog* a = new Dog;
    Dog* b = new Dog;
    EXPECT_EQ(ComLiveObjects(), before + 2);
    a->AddRef();
    a->Release();
    EXPECT_EQ(ComLiveObjects(), before + 2);
    a->Release();
    b->Release();
    EXPECT_EQ(ComLiveObjects(), before);
}
