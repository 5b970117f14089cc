/*
 * Checks the packet's buffer arithmetic and its lifetime through CreatePacket and the packet's own
 * methods. A packet has one buffer with head room in front of the body, and the data lies between
 * a begin and an end offset: Append moves the end up, Prepend moves the begin down, Skip moves the
 * begin up and Compact shifts the data to offset 0. Requests that do not fit must leave the data
 * as it was. The reference count starts at 0 for the creator, and the Release that takes it to -1
 * frees the packet.
 */
#include "runtime/include/IPacket.h"
#include "runtime/src/packet/OBPacket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Counts up from first, so a shifted or swapped byte shows. The fixture's body is 1 to 100 and its
// header 200 to 215; they share no value, so the two can't be confused.
std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<uint8_t> Contents(IPacket* packet) {
    return std::vector<uint8_t>(packet->GetData(), packet->GetData() + packet->GetLength());
}

// A packet made by CreatePacket (100, 16) with 100 body bytes appended.
class FullPacketTest : public ::testing::Test {
protected:
    void SetUp() override {
        packet = static_cast<COBPacket*>(CreatePacket(100, 16));
        ASSERT_NE(packet, nullptr);
        ASSERT_TRUE(packet->Append(body.data(), 100));
    }
    void TearDown() override {
        // SetUp did no AddRef, so this one Release frees the packet. It is null if CreatePacket
        // failed.
        if (packet) packet->Release();
    }

    const std::vector<uint8_t> body = Bytes(100, 1);
    const std::vector<uint8_t> header = Bytes(16, 200);
    COBPacket* packet = nullptr;
};

}  // namespace

TEST_F(FullPacketTest, BodyFillsTheCapacityAndNoMore) {
    EXPECT_EQ(packet->GetLength(), 100u);
    // An empty head room of 16 bytes lies before the data, and the end is now at 16 + 100 = 116,
    // the capacity.
    EXPECT_EQ(packet->GetData(), packet->Buffer() + 16);
    EXPECT_EQ(Contents(packet), body);
    uint8_t more = 0;
    EXPECT_FALSE(packet->Append(&more, 1));
    EXPECT_EQ(packet->GetLength(), 100u);
    EXPECT_EQ(Contents(packet), body);
}

TEST_F(FullPacketTest, PrependUsesTheHeadRoomOnly) {
    packet->Prepend(header.data(), 16);
    EXPECT_EQ(packet->GetData(), packet->Buffer());
    EXPECT_EQ(packet->GetLength(), 116u);
    uint8_t more = 0xFF;
    // The begin is at 0 now, so there is no room for another byte. The test looks at the data
    // afterwards to see that nothing was written.
    packet->Prepend(&more, 1);
    EXPECT_EQ(packet->GetData(), packet->Buffer());
    std::vector<uint8_t> expected = header;
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Contents(packet), expected);
}

TEST_F(FullPacketTest, SkipThenCompactMovesTheRestToTheStart) {
    packet->Prepend(header.data(), 16);
    // The begin goes to 10 and the end stays at 116, which leaves 106 bytes: the header's last six
    // and the whole body. Compact moves them to offset 0, so 116 - 106 = 10 bytes become free at
    // the end.
    ASSERT_TRUE(packet->Skip(10));
    packet->Compact();
    EXPECT_EQ(packet->GetData(), packet->Buffer());
    EXPECT_EQ(packet->GetLength(), 106u);
    std::vector<uint8_t> expected(header.begin() + 10, header.end());
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Contents(packet), expected);
    // Room at the end again.
    EXPECT_TRUE(packet->Append(body.data(), 10));
    EXPECT_FALSE(packet->Append(body.data(), 1));
}

TEST_F(FullPacketTest, CompactAgainDoesWhatCompactDoes) {
    // The begin goes from 16 to 46, so 70 bytes have to move to the start of the buffer.
    ASSERT_TRUE(packet->Skip(30));
    packet->CompactAgain();
    EXPECT_EQ(packet->GetData(), packet->Buffer());
    EXPECT_EQ(Contents(packet), std::vector<uint8_t>(body.begin() + 30, body.end()));
}

// The huge values guard against 32-bit wraparound: 16 + UINT32_MAX would come out as 15 and seem
// to fit. A limit itself is accepted, one more is refused, and a refusal must leave both offsets
// at 16 and 116.
TEST_F(FullPacketTest, RequestsOutsideTheBufferChangeNothing) {
    // begin 16, end 116, capacity 116
    struct Case {
        const char* what;
        bool (*apply)(IPacket*);
        bool accepted;
        size_t begin, end;  // offsets afterwards
    };
    const Case cases[] = {
        {"SetLength to the capacity", [](IPacket* p) { return p->SetLength(100); }, true, 16, 116},
        {"SetLength past the capacity", [](IPacket* p) { return p->SetLength(101); }, false, 16, 116},
        {"SetLength shorter", [](IPacket* p) { return p->SetLength(5); }, true, 16, 21},
        {"SetLength huge", [](IPacket* p) { return p->SetLength(UINT32_MAX); }, false, 16, 116},
        {"SetBegin inside", [](IPacket* p) { return p->SetBegin(40); }, true, 40, 116},
        {"SetBegin to the capacity", [](IPacket* p) { return p->SetBegin(116); }, true, 116, 116},
        {"SetBegin past the capacity", [](IPacket* p) { return p->SetBegin(117); }, false, 16, 116},
        {"Skip to end", [](IPacket* p) { return p->Skip(100); }, true, 116, 116},
        {"Skip past end", [](IPacket* p) { return p->Skip(101); }, false, 16, 116},
        {"Skip huge", [](IPacket* p) { return p->Skip(UINT32_MAX); }, false, 16, 116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new packet for each case, since an accepted request moves the offsets the next case
        // starts from.
        COBPacket* p = static_cast<COBPacket*>(CreatePacket(100, 16));
        ASSERT_TRUE(p->Append(body.data(), 100));
        EXPECT_EQ(c.apply(p), c.accepted);
        EXPECT_EQ(size_t(p->GetData() - p->Buffer()), c.begin);
        EXPECT_EQ(p->GetLength(), c.end - c.begin);
        EXPECT_EQ(p->Capacity(), 116u);
        p->Release();
    }
}

TEST_F(FullPacketTest, SetBeginRaisesEndWhenLower) {
    ASSERT_TRUE(packet->SetLength(10));  // end 26
    // The end at 26 would lie before the new begin and make the length negative, so it is raised
    // to 50. From there 116 - 50 = 66 bytes are free, as the two appends show.
    ASSERT_TRUE(packet->SetBegin(50));
    EXPECT_EQ(packet->GetLength(), 0u);
    uint8_t more[66] = {};
    EXPECT_TRUE(packet->Append(more, 66));
    EXPECT_FALSE(packet->Append(more, 1));
}

TEST(PacketLifeTest, CreatorsReleaseFreesAPacketWithoutAddRef) {
    // The count covers all live packets of the process, so the tests compare with its value at the
    // start and not with zero.
    const int32_t live = COBPacket::LiveCount();
    IPacket* packet = CreatePacket(64, 8);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(COBPacket::LiveCount(), live + 1);
    EXPECT_EQ(packet->Release(), -1);
    EXPECT_EQ(COBPacket::LiveCount(), live);
}

TEST(PacketLifeTest, EachOwnerReleasesOnceAndTheLastFrees) {
    const int32_t live = COBPacket::LiveCount();
    IPacket* packet = CreatePacket(64, 8);
    // The creator's own share is not counted, so two more owners make 2. Three releases follow,
    // giving 1, 0 and -1; at 0 the packet must still be alive.
    EXPECT_EQ(packet->AddRef(), 1);
    EXPECT_EQ(packet->AddRef(), 2);
    EXPECT_EQ(packet->Release(), 1);
    EXPECT_EQ(packet->Release(), 0);
    EXPECT_EQ(COBPacket::LiveCount(), live + 1);
    EXPECT_EQ(packet->Release(), -1);
    EXPECT_EQ(COBPacket::LiveCount(), live);
}

TEST(PacketLifeTest, ResetMakesThePacketAsNewWithItsBuffer) {
    const int32_t live = COBPacket::LiveCount();
    COBPacket* packet = static_cast<COBPacket*>(CreatePacket(32, 8));
    uint8_t* buffer = packet->Buffer();
    std::vector<uint8_t> data = Bytes(32, 7);
    packet->Append(data.data(), 32);
    packet->Prepend(data.data(), 8);
    packet->Compact();
    packet->AddRef();
    packet->AddRef();
    // Comes with the data at offset 0 and the count at 2. Reset must restore the head room of 8,
    // the empty body and the count while keeping the same memory.
    packet->Reset();
    EXPECT_EQ(packet->Buffer(), buffer);
    EXPECT_EQ(packet->GetData(), buffer + 8);
    EXPECT_EQ(packet->GetLength(), 0u);
    EXPECT_TRUE(packet->Append(data.data(), 32));
    EXPECT_FALSE(packet->Append(data.data(), 1));
    EXPECT_EQ(packet->Release(), -1);  // the count went back to 0
    EXPECT_EQ(COBPacket::LiveCount(), live);
}

TEST(PacketLifeTest, EdgeSizes) {
    IPacket* empty = CreatePacket(0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetLength(), 0u);
    uint8_t byte = 1;
    // Appending nothing succeeds even with no capacity, while a single byte is refused.
    EXPECT_TRUE(empty->Append(&byte, 0));
    EXPECT_FALSE(empty->Append(&byte, 1));
    empty->Prepend(&byte, 1);
    EXPECT_EQ(empty->GetLength(), 0u);
    empty->Release();

    // The two sizes add up to 0 in 32 bits; creation must fail instead of returning a packet with
    // a tiny buffer.
    EXPECT_EQ(CreatePacket(UINT32_MAX, 1), nullptr);

    IPacket* big = CreatePacket(1 << 20, 64);
    ASSERT_NE(big, nullptr);
    std::vector<uint8_t> data(1 << 20, 0x33);
    EXPECT_TRUE(big->Append(data.data(), uint32_t(data.size())));
    big->Release();
}
