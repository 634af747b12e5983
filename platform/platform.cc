// Services are added here as the programs need them.
namespace vorn::platform {}
