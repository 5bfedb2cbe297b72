// Update notice. Placeholder until the update check lands.
export async function checkForUpdateNotice() {}
