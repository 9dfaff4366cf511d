// TFilter (see filter.h) and the bitmap pool of the views.
#include "db/engine/filter/filter.h"

#include "db/bitmaps/records_bitmap_stack.h"
#include "db/expressions/exp_token_stack.h"
#include "db/expressions/filter_program.h"

TFilter::TFilter() : Bitmap(ViewBitmapPool().Take()) {}

TFilter::~TFilter() {
  ForgetPrograms();
  ReleaseExpression();
  ViewBitmapPool().Return(Bitmap);
}

TFilterProgram& TFilter::ProgramFor(const TExpToken& node, TEvalEnvironment* env, uint16_t sortId,
                                    uint16_t languageId) {
  // Record after record asks for the same program: answered without a lookup.
  if (last_node_ == &node && programs_env_ == env) return *last_program_;
  if (programs_env_ != env) ForgetPrograms();
  programs_env_ = env;
  std::unique_ptr<TFilterProgram>& program = programs_[&node];
  if (!program) program = std::make_unique<TFilterProgram>(node, env, sortId, languageId);
  last_node_ = &node;
  last_program_ = program.get();
  return *program;
}

void TFilter::ForgetPrograms() {
  programs_.clear();
  programs_env_ = nullptr;
  last_node_ = nullptr;
  last_program_ = nullptr;
}

void TFilter::ReleaseExpression() {
  ForgetPrograms();
  if (OwnsExpression && Expression != nullptr) ReleaseExpTree(GlobalExpTokenStack(), Expression);
  Expression = nullptr;
}

TRecordsBitmapStack& ViewBitmapPool() {
  // Lives as long as the process: cursors closed at exit still give their bitmaps back.
  static TRecordsBitmapStack* pool = new TRecordsBitmapStack();
  return *pool;
}

namespace {

// Makes copy (a node of the tree being built) a copy of node and its subtree. Every node taken
// hangs in the tree before anything below it is copied, so a failure releases it with the rest.
void CopyInto(TExpTokenStack& pool, const TExpToken& node, TExpToken& copy, TExpToken* parent,
              const void* source, void* boundTo) {
  auto unlink = [&] {
    // CopyFrom shares node's links: the copy keeps only its place in the new tree.
    copy.Left = copy.Right = copy.Child = nullptr;
    copy.Args.clear();
    copy.Parent = parent;
  };
  try {
    copy.CopyFrom(node);
  } catch (...) {
    unlink();
    throw;
  }
  unlink();
  if (copy.SourceTable == source) copy.SourceTable = boundTo;
  auto below = [&](const TExpToken* from, TExpToken*& slot) {
    if (from == nullptr) return;
    slot = pool.Take();
    slot->Parent = &copy;
    CopyInto(pool, *from, *slot, &copy, source, boundTo);
  };
  below(node.Left, copy.Left);
  below(node.Right, copy.Right);
  below(node.Child, copy.Child);
  copy.Args.reserve(node.Args.size());
  for (const TExpToken* arg : node.Args) {
    copy.Args.push_back(nullptr);
    below(arg, copy.Args.back());
  }
}

}  // namespace

TExpToken* CopyExpressionTree(const TExpToken& root, const void* source, void* boundTo) {
  TExpTokenStack& pool = GlobalExpTokenStack();
  TExpToken* copy = pool.Take();
  try {
    CopyInto(pool, root, *copy, nullptr, source, boundTo);
  } catch (...) {
    ReleaseExpTree(pool, copy);
    throw;
  }
  return copy;
}
