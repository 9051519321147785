// Lua 5.4 as the interpreter benchmarks' peer: a chunk compiled once in a
// state of its own (with the standard libraries), called with one integer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

class LuaChunk {
 public:
  // A chunk that does not compile ends the program with `who`.
  LuaChunk(const char* who, const char* text) {
    if (L == nullptr) {
      std::fprintf(stderr, "%s: Lua: no state\n", who);
      std::exit(1);
    }
    luaL_openlibs(L);
    if (luaL_loadstring(L, text) != LUA_OK) {
      std::fprintf(stderr, "%s: Lua chunk: %s\n", who, lua_tostring(L, -1));
      std::exit(1);
    }
    chunk_ = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~LuaChunk() { lua_close(L); }
  LuaChunk(const LuaChunk&) = delete;
  LuaChunk& operator=(const LuaChunk&) = delete;

  // Calls the chunk with n: true with its first `results` values on the
  // stack (the caller pops them); false, with nothing left, on an error.
  bool call(int64_t n, int results) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk_);
    lua_pushinteger(L, lua_Integer(n));
    if (lua_pcall(L, 1, results, 0) == LUA_OK) return true;
    lua_pop(L, 1);
    return false;
  }

  lua_State* const L = luaL_newstate();

 private:
  int chunk_ = LUA_NOREF;
};
