#include "LZHAdaptiveTree.h"

#include <algorithm>

using namespace lzh;

void TLZHTree::StartHuff() {
    for (int i = 0; i < N_CHAR; ++i) {
        FFreq[i] = 1;
        FSon[i] = static_cast<int16_t>(i + T);
        FPrnt[i + T] = static_cast<int16_t>(i);
    }
    for (int i = 0, j = N_CHAR; j < T; i += 2, ++j) {
        FFreq[j] = static_cast<uint16_t>(FFreq[i] + FFreq[i + 1]);
        FSon[j] = static_cast<int16_t>(i);
        FPrnt[i] = FPrnt[i + 1] = static_cast<int16_t>(j);
    }
    std::fill(FFreq.begin() + T, FFreq.end(), 0xFFFF);
    FPrnt[R] = 0;
}

void TLZHTree::Reconst() {
    int leaves = 0;
    for (int i = 0; i < T; ++i) {
        if (FSon[i] < T) continue;
        FFreq[leaves] = static_cast<uint16_t>((FFreq[i] + 1) / 2);
        FSon[leaves] = FSon[i];
        ++leaves;
    }
    // Join the two lowest unjoined nodes, inserting the sum after every node not above it.
    for (int i = 0, j = N_CHAR; j < T; i += 2, ++j) {
        auto sum = static_cast<uint16_t>(FFreq[i] + FFreq[i + 1]);
        int k = j - 1;
        while (sum < FFreq[k]) --k;
        ++k;
        std::copy_backward(FFreq.begin() + k, FFreq.begin() + j, FFreq.begin() + j + 1);
        std::copy_backward(FSon.begin() + k, FSon.begin() + j, FSon.begin() + j + 1);
        FFreq[k] = sum;
        FSon[k] = static_cast<int16_t>(i);
    }
    LinkParents();
}

void TLZHTree::LinkParents() {
    for (int i = 0; i < T; ++i) {
        int son = FSon[i];
        FPrnt[son] = static_cast<int16_t>(i);
        if (son < T) FPrnt[son + 1] = static_cast<int16_t>(i);
    }
}
