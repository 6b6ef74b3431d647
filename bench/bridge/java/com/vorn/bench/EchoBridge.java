package com.vorn.bench;

/** The smallest Android-side bridge class: it answers a request with its argument. */
public class EchoBridge {
    public String NSRequestSdkLogin(String json) { return json; }
}
