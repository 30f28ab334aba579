#include "OrderedWork.h"

#include <QEventLoop>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>

struct OrderedWork::Item {
  std::function<void()> job;  // empty for a step
  std::function<void()> done;
  qint64 cost = 0;
  std::atomic<bool> ready{false};
};

// What the pool's threads share with the queuing thread.
struct OrderedWork::Shared {
  QMutex mutex;
  QWaitCondition idle;
  int running = 0;  // given to the pool and not yet finished
  qint64 budget = 0;
  qint64 inUse = 0;  // the costs of the jobs given to the pool
  std::deque<std::shared_ptr<Item>> held;  // queued, waiting for their cost to fit
  std::atomic<bool> cancelled{false};
  QObject* waker = nullptr;  // lives on the queuing thread; told when a job has finished
  OrderedWork* owner = nullptr;

  bool fits(qint64 cost) const { return budget <= 0 || inUse == 0 || inUse + cost <= budget; }
  // Gives the held jobs that now fit to the pool, in their order. Called with the mutex held.
  void startFitting(const std::shared_ptr<Shared>& self) {
    while (!held.empty() && fits(held.front()->cost)) {
      std::shared_ptr<Item> item = held.front();
      held.pop_front();
      start(self, item);
    }
  }
  static void start(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Item>& item);
};

void OrderedWork::Shared::start(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Item>& item) {
  shared->inUse += item->cost;
  QThreadPool::globalInstance()->start([item, shared] {
    if (!shared->cancelled) {
      try {
        item->job();
      } catch (...) {
        // A job that fails (out of memory) hands back its result as it stands.
      }
    }
    item->ready.store(true, std::memory_order_release);
    QMutexLocker lock(&shared->mutex);
    shared->inUse -= item->cost;
    if (!shared->cancelled) shared->startFitting(shared);
    if (shared->waker) {
      OrderedWork* self = shared->owner;
      QMetaObject::invokeMethod(
          shared->waker, [self] { if (self->loop_) self->loop_->quit(); }, Qt::QueuedConnection);
    }
    --shared->running;
    shared->idle.wakeAll();
  });
}

OrderedWork::OrderedWork(int ahead, qint64 budget)
    : ahead_(ahead > 0 ? ahead : 2 * std::max(1, QThreadPool::globalInstance()->maxThreadCount())),
      shared_(std::make_shared<Shared>()) {
  shared_->waker = new QObject;
  shared_->owner = this;
  shared_->budget = budget;
}

OrderedWork::~OrderedWork() {
  shared_->cancelled = true;
  QMutexLocker lock(&shared_->mutex);
  // Held jobs never start.
  shared_->running -= int(shared_->held.size());
  shared_->held.clear();
  while (shared_->running > 0) shared_->idle.wait(&shared_->mutex);
  // Deleting it drops any wake-up still on its way.
  delete shared_->waker;
  shared_->waker = nullptr;
}

bool OrderedWork::stopped() {
  if (stopped_ || !stopWhen_ || !stopWhen_()) return stopped_;
  stopped_ = true;
  shared_->cancelled = true;
  {
    QMutexLocker lock(&shared_->mutex);
    shared_->running -= int(shared_->held.size());
    shared_->held.clear();
    shared_->idle.wakeAll();
  }
  items_.clear();
  jobs_ = 0;
  return true;
}

void OrderedWork::queue(std::function<void()> job, std::function<void()> done, qint64 cost) {
  handBack();
  while (jobs_ >= ahead_ && !stopped()) {
    waitOnce();
    handBack();
  }
  if (stopped()) return;
  auto item = std::make_shared<Item>();
  item->job = std::move(job);
  item->done = std::move(done);
  item->cost = std::max<qint64>(0, cost);
  items_.push_back(item);
  ++jobs_;
  QMutexLocker lock(&shared_->mutex);
  ++shared_->running;
  if (shared_->held.empty() && shared_->fits(item->cost)) Shared::start(shared_, item);
  else shared_->held.push_back(item);
}

void OrderedWork::then(std::function<void()> step) {
  if (stopped()) return;
  auto item = std::make_shared<Item>();
  item->done = std::move(step);
  item->ready = true;
  items_.push_back(item);
  handBack();
}

void OrderedWork::finish() {
  handBack();
  while (!items_.empty() && !stopped()) {
    waitOnce();
    handBack();
  }
}

void OrderedWork::handBack() {
  // Taken off the queue before it runs: a step that lets events run, and so comes back here,
  // only starts the ones after it.
  while (!items_.empty() && !stopped() && items_.front()->ready.load(std::memory_order_acquire)) {
    const std::shared_ptr<Item> item = items_.front();
    items_.pop_front();
    if (item->job) --jobs_;
    item->done();
  }
}

void OrderedWork::waitOnce() {
  if (!items_.empty() && items_.front()->ready.load(std::memory_order_acquire)) return;
  QEventLoop loop;
  QEventLoop* outer = loop_;
  loop_ = &loop;
  loop.exec();
  loop_ = outer;
  // A wake-up meant for the outer wait may have ended this one: let that one look again.
  if (outer) outer->quit();
}
