// Small helpers for the stream tests: byte arrays from literal bytes, and
// streams holding given bytes.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "base/streams/memory_stream.h"
#include "runtime/arrays.h"

inline DynAByte Bytes(std::string_view data) {
    DynAByte b;
    b.Set_length(static_cast<int64_t>(data.size()));
    if (!data.empty()) std::memcpy(b.Raw_data(), data.data(), data.size());
    return b;
}

inline std::string Text_of(const DynAByte& b) {
    if (b.Count() == 0) return {};
    return std::string(reinterpret_cast<const char*>(b.Raw_data()), static_cast<size_t>(b.Count()));
}

inline Ref<C_Memory_stream_contig> Contig_of(std::string_view data) {
    auto m = C_Memory_stream_contig::Create();
    m->Write_bytes(Bytes(data));
    m->Rewind();
    return m;
}

inline Ref<C_Memory_stream> Blocks_of(std::string_view data) {
    auto m = C_Memory_stream::Create();
    m->Write_bytes(Bytes(data));
    m->Rewind();
    return m;
}

// The text in an encoding, as bytes.
inline std::string Encoded(Text_encoding e, std::string_view text) {
    DynAByte b;
    Text_encode(e, text, b);
    return Text_of(b);
}

using namespace std::string_literals;
