// A store's pieces are hashed once for every process that reads them, not
// once in each: what the writer wrote and what a reader found whole is noted
// beside the store. Any change to the store file makes the next reader hash
// what it reads again; a note about another store is never taken for one
// about this one; a record that cannot be had is simply not used.
#include "base/files/checked_pieces.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files/shared_store.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

constexpr char kKind[] = "TESTSTOR";

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(seed + i * 13 + (i >> 10));
  return s;
}

StoreWrite write_store(const std::string& path, const std::string& body) {
  StoreSection sections[1];
  sections[0].add(std::string_view(body));
  return write_shared_store(path, std::string_view(kKind, 8), {1, 2, 3, 4, 5, 6}, sections);
}

std::shared_ptr<const SharedStore> open_store(const std::string& path) {
  return open_shared_store(path, std::string_view(kKind, 8));
}

// Reads every piece, as a search scanning the whole store does.
bool read_all(const SharedStore& s) { return s.verify_all(2); }

constexpr size_t kPieces = 40;

TEST(CheckedPieces, WhatWasWrittenOrFoundWholeIsNotHashedAgain) {
  testing::TempHome home;
  std::string path = home.at("store");
  ASSERT_EQ(write_store(path, pattern(kPieces * SHARED_STORE_CHUNK, 'a')), StoreWrite::WRITTEN);
  // The writer hashed every piece as it wrote it.
  {
    std::shared_ptr<const SharedStore> s = open_store(path);
    ASSERT_TRUE(s);
    EXPECT_TRUE(read_all(*s));
    EXPECT_EQ(s->hashed_pieces(), 0u);
  }
  // Without the record, the first reader hashes what it reads and notes it;
  // the next one hashes nothing.
  std::filesystem::remove(checked_pieces_path(path));
  {
    std::shared_ptr<const SharedStore> s = open_store(path);
    ASSERT_TRUE(s);
    const std::byte* half = s->section(0).data() + kPieces / 2 * SHARED_STORE_CHUNK;
    EXPECT_TRUE(s->verify(half, SHARED_STORE_CHUNK));
    EXPECT_EQ(s->hashed_pieces(), 1u);
    EXPECT_TRUE(read_all(*s));
    EXPECT_EQ(s->hashed_pieces(), kPieces);
  }
  std::shared_ptr<const SharedStore> s = open_store(path);
  ASSERT_TRUE(s);
  EXPECT_TRUE(read_all(*s));
  EXPECT_EQ(s->hashed_pieces(), 0u);
}

TEST(CheckedPieces, AStoreChangedWhereItLiesIsHashedAgainAndTheDamageFound) {
  testing::TempHome home;
  std::string path = home.at("store");
  std::string body = pattern(kPieces * SHARED_STORE_CHUNK, 'b');
  ASSERT_EQ(write_store(path, body), StoreWrite::WRITTEN);
  ASSERT_TRUE(read_all(*open_store(path)));
  // Another program rewrites one byte in place, keeping the size (and even
  // putting the modification time back): the change time moves on.
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) - 100));
    f.put('\x5a');
  }
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  std::shared_ptr<const SharedStore> s = open_store(path);
  ASSERT_TRUE(s);
  EXPECT_FALSE(read_all(*s));
  EXPECT_GT(s->hashed_pieces(), 0u);
}

TEST(CheckedPieces, NotesAboutAnotherStoreAreNeverTakenForThisOnes) {
  testing::TempHome home;
  std::string path = home.at("store");
  ASSERT_EQ(write_store(path, pattern(kPieces * SHARED_STORE_CHUNK, 'c')), StoreWrite::WRITTEN);
  std::shared_ptr<const SharedStore> old_store = open_store(path);
  ASSERT_TRUE(old_store);
  // A new store in its place, and another file put there by a program that
  // keeps the name, the size and the record beside it.
  ASSERT_EQ(write_store(path, pattern(kPieces * SHARED_STORE_CHUNK, 'd')), StoreWrite::WRITTEN);
  std::string record = checked_pieces_path(path);
  std::string kept = home.at("kept");
  std::filesystem::copy_file(record, kept);
  std::string other = home.at("other");
  ASSERT_EQ(write_store(other, pattern(kPieces * SHARED_STORE_CHUNK, 'e')), StoreWrite::WRITTEN);
  std::filesystem::rename(other, path);
  std::filesystem::copy_file(kept, record, std::filesystem::copy_options::overwrite_existing);
  std::shared_ptr<const SharedStore> s = open_store(path);
  ASSERT_TRUE(s);
  EXPECT_TRUE(read_all(*s));
  EXPECT_EQ(s->hashed_pieces(), kPieces);
  // The process still reading the first store notes its own pieces; they
  // say nothing of the store now at the path.
  EXPECT_TRUE(read_all(*old_store));
  std::shared_ptr<const SharedStore> again = open_store(path);
  ASSERT_TRUE(again);
  EXPECT_TRUE(read_all(*again));
  EXPECT_EQ(again->hashed_pieces(), 0u);
}

TEST(CheckedPieces, ARecordThatCannotBeHadIsNotUsed) {
  testing::TempHome home;
  std::string path = home.at("store");
  std::string record = checked_pieces_path(path);
  for (bool fifo : {true, false}) {
    std::filesystem::remove_all(record);
    if (fifo) {
      ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(record);
    }
    // Neither the writer nor the reader waits or fails for it.
    ASSERT_EQ(write_store(path, pattern(kPieces * SHARED_STORE_CHUNK, 'f')), StoreWrite::WRITTEN);
    std::shared_ptr<const SharedStore> s = open_store(path);
    ASSERT_TRUE(s);
    EXPECT_TRUE(read_all(*s));
    EXPECT_EQ(s->hashed_pieces(), kPieces);
  }
}

}  // namespace
}  // namespace vorn
