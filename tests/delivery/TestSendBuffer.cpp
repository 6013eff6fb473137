// TBuffer: the block of the socket's send queue.
#include "delivery/SendBuffer.h"

#include <gtest/gtest.h>
#include <string>

static std::string Unread(const TBuffer& block) {
  const char* data = nullptr;
  const int count = block.Peek(data);
  return std::string(data, static_cast<size_t>(count));
}

TEST(SendBuffer, WritesWhatFitsAndReusesTheBlockOnceDrained) {
  TBuffer block(8);
  EXPECT_EQ(block.Write("abcdefghij", 10), 8);
  EXPECT_EQ(block.Write("x", 1), 0);
  block.Remove(3);
  EXPECT_EQ(Unread(block), "defgh");
  EXPECT_EQ(block.Free(), 0);  // positions move back only once everything is taken
  block.Remove(100);           // at most the unread count
  EXPECT_EQ(block.Unread(), 0);
  EXPECT_EQ(block.Free(), 8);
  EXPECT_EQ(block.Write("12", 2), 2);
  EXPECT_EQ(Unread(block), "12");
}

TEST(SendBuffer, SizeDefaultsTo1514AndResizingKeepsUnreadBytes) {
  EXPECT_EQ(TBuffer(0).Size(), 1514);
  EXPECT_EQ(TBuffer(-5).Size(), 1514);
  TBuffer block(10);
  block.Write("0123456789", 10);
  block.Remove(4);
  block.SetSize(20);
  EXPECT_EQ(Unread(block), "456789");
  EXPECT_EQ(block.Free(), 14);
  block.SetSize(2);  // never smaller than what is still queued
  EXPECT_EQ(Unread(block), "456789");
}
