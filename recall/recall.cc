// Recall and handover composition: search, handovers, memory, redaction,
// team files and usage limits. Each concept has its own file here.
namespace vorn {}
