package com.Pelmarsh.Facebook;

/**
 * One way of keeping the social-network session. Callback addresses are the native
 * side's numbers: a back end keeps them unchanged and answers through
 * {@link CallbackQueue}, never by calling back from inside an operation.
 */
interface FacebookBackend {
    void logIn(long success, long cancel);

    void logInShadow(long success);

    void logOut();

    void logOut(long done, long cancel);

    boolean isSessionActive();

    String getUserIDString();

    long getUserID();

    String getUserName();

    String getUserLastName();

    String getUserEmail();

    String getUserGender();

    String getUserLocale();

    int getFriendsCount();

    String getFriendIdAt(int index);

    void getInvitableFriendsTokens(long loaded);

    /** -1 until the list has been loaded. */
    int getInvitableFriendsTokenCount();

    String getInvitableFriendTokenImageURLAt(int index);

    String getInvitableFriendToken(int index);

    String getInvitableFriendTokenNameAt(int index);

    void inviteFriends(String rows, long done);
}
