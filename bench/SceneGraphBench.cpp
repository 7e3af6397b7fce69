// The scene graph's per-frame CPU cost, GL stubbed: the action manager over 10,000 moving nodes, and
// visiting a 10,000-node tree of depth 8; each reports its heap allocations per frame (must be 0).
#include "bench/CountingAllocator.h"
#include "bench/StubGL.h"
#include "kite/director/Director.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/actions/ActionManager.h"
#include "kite/scene/node/Node.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kNodes = 10000;
constexpr int kDepth = 8;
constexpr float kFrame = 1.0f / 60.0f;

// Built once and kept for the process: the benchmark library calls each benchmark several times
// while it settles on an iteration count, and the director's end would end the process.
struct SceneGraph
{
    kite::Director* director = nullptr;
    kite::Node* actionRoot = nullptr;
    kite::Node* treeRoot = nullptr;
    std::vector<kite::Node*> treeNodes;

    SceneGraph()
    {
        kite::bench::installStubGL();
        director = kite::Director::getInstance();

        // A running parent, so the actions' entries are not paused.
        actionRoot = kite::Node::create();
        actionRoot->retain();
        actionRoot->onEnter();
        for (int i = 0; i < kNodes; ++i)
        {
            kite::Node* node = kite::Node::create();
            actionRoot->addChild(node);
            kite::MoveBy* move = kite::MoveBy::create(1.0f, kite::Vec2(10.0f, 5.0f));
            node->runAction(
                kite::RepeatForever::create(kite::Sequence::create(move, move->reverse(), nullptr)));
        }

        // Level sizes 1, 4, 16, ... 4096, then the rest of the 10,000 nodes on the eighth level;
        // each level's nodes are shared out over the level above in turn.
        treeRoot = kite::Node::create();
        treeRoot->retain();
        treeRoot->setContentSize(kite::Size(10, 10));
        treeNodes.push_back(treeRoot);
        std::vector<kite::Node*> level{treeRoot};
        int made = 1;
        for (int depth = 1; depth < kDepth && made < kNodes; ++depth)
        {
            const int size = depth == kDepth - 1 ? kNodes - made : static_cast<int>(level.size()) * 4;
            std::vector<kite::Node*> next;
            for (int i = 0; i < size && made < kNodes; ++i, ++made)
            {
                kite::Node* node = kite::Node::create();
                node->setContentSize(kite::Size(10, 10));
                node->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
                node->setPosition(kite::Vec2(static_cast<float>(i % 7), static_cast<float>(i % 5)));
                level[static_cast<size_t>(i) % level.size()]->addChildWithZOrder(node, i % 3 - 1);
                next.push_back(node);
                treeNodes.push_back(node);
            }
            level.swap(next);
        }
        // Everything made so far is held by its parent or an action entry.
        kite::PoolManager::getInstance()->getCurrentPool()->clear();

        // The first frame starts the actions and sorts the children: not what a frame costs.
        director->getActionManager()->update(kFrame);
        visit();
    }

    void visit() { treeRoot->visit(director->getRenderer(), kite::Mat4::IDENTITY, 0); }
};

SceneGraph& sceneGraph()
{
    static SceneGraph* graph = new SceneGraph();
    return *graph;
}

void reportAllocations(benchmark::State& state, uint64_t before)
{
    state.counters["allocs/frame"] = benchmark::Counter(
        static_cast<double>(kite::bench::allocationCount() - before), benchmark::Counter::kAvgIterations);
}

void BM_ActionManagerUpdate(benchmark::State& state)
{
    SceneGraph& graph = sceneGraph();
    kite::ActionManager* manager = graph.director->getActionManager();
    const uint64_t before = kite::bench::allocationCount();
    for (auto _ : state)
    {
        manager->update(kFrame);
    }
    reportAllocations(state, before);
    state.counters["actions"] = static_cast<double>(manager->countAllActions());
}
BENCHMARK(BM_ActionManagerUpdate)->Unit(benchmark::kMicrosecond);

// Argument: whether every node moves between frames (the moves themselves are not timed).
void BM_VisitTree(benchmark::State& state)
{
    SceneGraph& graph = sceneGraph();
    const bool moving = state.range(0) != 0;
    uint64_t allocations = 0;
    float offset = 0.0f;
    for (auto _ : state)
    {
        if (moving)
        {
            state.PauseTiming();
            offset = offset == 0.0f ? 1.0f : 0.0f;
            for (kite::Node* node : graph.treeNodes)
            {
                node->setPositionX(node->getPositionY() + offset);
            }
            state.ResumeTiming();
        }
        const uint64_t before = kite::bench::allocationCount();
        graph.visit();
        allocations += kite::bench::allocationCount() - before;
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["nodes"] = static_cast<double>(graph.treeNodes.size());
}
BENCHMARK(BM_VisitTree)->Arg(1)->Arg(0)->ArgNames({"moving"})->Unit(benchmark::kMicrosecond);
} // namespace
